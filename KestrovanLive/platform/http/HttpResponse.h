#pragma once
// The reply to an HTTP request.

#include "KestrovanLive/platform/http/HttpRequest.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// A complete reply: status, the final response's header fields in order, and the body
/// (after any content decoding).
struct HttpResponse {
    int status = 0;
    std::vector<HttpHeader> headers;
    std::string body;

    /// The value of the first header field called `name` (any case), or none.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [existing, value] : headers) {
            if (sameHttpHeaderName(existing, name)) return value;
        }
        return std::nullopt;
    }

    /// Whether the status is in 200 to 299.
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

}  // namespace kestrovan
