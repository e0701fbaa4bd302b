#pragma once
// The failure of an HTTP transfer itself, as opposed to a reply the caller does not like.

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrovan {

/// The request did not produce a complete reply: no connection, time-out, TLS failure,
/// a connection lost mid-way, a reply over the session's size bound, or a transfer stopped
/// by the HTTP layer's shutdown. Callers report these as network errors; every other
/// failure of a service call is something else.
class TransportError : public std::runtime_error {
public:
    enum class Kind {
        cannotConnect,   ///< host not found, connection refused or unreachable
        timedOut,        ///< connecting, or a stretch without progress, outlasted the request's time-out
        tls,             ///< TLS handshake or certificate verification failed
        connectionLost,  ///< the connection broke, or closed without a reply (nothing is re-sent)
        replyTooLarge,   ///< the reply body exceeded the session's bound
        shutDown,        ///< the HTTP layer stopped while the transfer ran
        other,           ///< any other failure of the transfer
    };

    TransportError(Kind kind, const std::string& message, int curlCode = 0)
        : std::runtime_error(message), kind_(kind), curlCode_(curlCode) {}

    Kind kind() const noexcept { return kind_; }
    /// The libcurl result code behind the failure; 0 when there is none.
    int curlCode() const noexcept { return curlCode_; }

private:
    Kind kind_;
    int curlCode_;
};

/// A short English name of the kind ("timed out", "reply too large", ...).
constexpr std::string_view describe(TransportError::Kind kind) {
    switch (kind) {
        case TransportError::Kind::cannotConnect: return "cannot connect";
        case TransportError::Kind::timedOut: return "timed out";
        case TransportError::Kind::tls: return "TLS failure";
        case TransportError::Kind::connectionLost: return "connection lost";
        case TransportError::Kind::replyTooLarge: return "reply too large";
        case TransportError::Kind::shutDown: return "HTTP layer shut down";
        case TransportError::Kind::other: return "transfer failed";
    }
    return "transfer failed";
}

}  // namespace kestrovan
