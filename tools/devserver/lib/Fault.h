#pragma once
// Faults the service can be told to inject into the replies of one endpoint.

#include "tools/devserver/lib/Endpoint.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrovan::devserver {

/// What to do instead of (or before) the normal reply of an endpoint.
struct Fault {
    enum class Kind {
        none,           ///< the normal reply (after `delay`)
        status,         ///< reply `status` with `body` (a JSON error object when body is unset)
        drop,           ///< close the connection without any reply
        dropReply,      ///< handle the request as usual, then close the connection without the reply
        malformedBody,  ///< status 200 with a body that is not JSON
        nonObjectBody,  ///< status 200 with a JSON array
        oversizedBody,  ///< status 200 with a JSON object of `oversizedBytes` bytes
    };

    Kind kind = Kind::none;
    int status = 500;                      ///< for Kind::status: 200 to 599
    std::optional<std::string> body;       ///< for Kind::status: the exact reply body
    std::string contentType = "application/json";  ///< for Kind::status with a body
    std::chrono::milliseconds delay{0};    ///< wait before replying (any kind)
    std::size_t oversizedBytes = 17u << 20;  ///< for Kind::oversizedBody
    int times = -1;                        ///< requests it applies to; -1 for every request

    /// A fault of one kind with the other settings at their defaults.
    static Fault ofKind(Kind kind) {
        Fault fault;
        fault.kind = kind;
        return fault;
    }
    /// A status reply, with the default JSON error body or with body exactly.
    static Fault withStatus(int code, std::optional<std::string> replyBody = std::nullopt) {
        Fault fault;
        fault.kind = Kind::status;
        fault.status = code;
        fault.body = std::move(replyBody);
        return fault;
    }
};

/// Parses a command-line fault: comma-separated items, at most one of "status:CODE",
/// "drop", "drop-reply", "malformed", "non-object", "oversized" or "oversized:BYTES", plus any of
/// "delay:MS" and "times:N". Throws DevServerError on anything else.
Fault parseFault(std::string_view spec);

/// Parses "ENDPOINT=SPEC": an endpoint's command-line name (`endpointName`) and a fault as
/// `parseFault` reads it. Throws DevServerError on anything else.
std::pair<Endpoint, Fault> parseEndpointFault(std::string_view spec);

}  // namespace kestrovan::devserver
