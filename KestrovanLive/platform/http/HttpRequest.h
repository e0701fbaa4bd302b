#pragma once
// One HTTP request as the library builds it: method, URL, ordered header fields, body and
// idle time-out.

#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrovan {

/// A header field as sent: name and value.
using HttpHeader = std::pair<std::string, std::string>;

/// Whether two header field names are the same (ASCII letters compare without case).
bool sameHttpHeaderName(std::string_view a, std::string_view b);

/// Whether `name` can be a header field name: a non-empty HTTP token (letters, digits and
/// !#$%&'*+-.^_`|~).
bool isHttpHeaderName(std::string_view name);

/// Whether `value` can be a header field value: no CR, LF or NUL, and no other control
/// character than horizontal tab.
bool isHttpHeaderValue(std::string_view value);

/// A request. Header fields keep the order in which they were first set.
struct HttpRequest {
    /// The time-out when none is chosen (the usual platform default).
    static constexpr Duration defaultTimeout = std::chrono::seconds(60);

    /// Upper-case method name ("GET", "POST", ...).
    std::string method = "GET";
    /// The whole URL; checked when the request is sent (see `isHttpUrl`).
    std::string url;
    /// Header fields in order; at most one per name (names compare without regard to case).
    std::vector<HttpHeader> headers;
    /// The body; sent only when not empty or when the method is "POST" or "PUT".
    std::string body;
    /// Idle limit: the transfer fails with `TransportError::Kind::timedOut` when connecting
    /// (TLS included) takes longer, or when afterwards no byte moves either way for this
    /// long (waiting for the reply counts as idle). A transfer that keeps moving is not
    /// bounded: a caller that needs a bound on the whole exchange sets its own.
    Duration timeout = defaultTimeout;

    HttpRequest() = default;
    HttpRequest(std::string requestMethod, std::string requestUrl)
        : method(std::move(requestMethod)), url(std::move(requestUrl)) {}

    /// Sets the header `name` to `value`: replaces the value of a field of the same name
    /// (in its place) or appends a new field. Throws std::invalid_argument when the name or
    /// the value could not be sent as they are (see `isHttpHeaderName`, `isHttpHeaderValue`),
    /// so outside text can never add header lines of its own.
    void setHeader(std::string_view name, std::string_view value);

    /// The value of the header `name` (any case), or none.
    std::optional<std::string> header(std::string_view name) const;
};

}  // namespace kestrovan
