#pragma once
// HTTP requests for tasks on a MainLoop, on libcurl.
//
//   HttpRequest request("POST", base + "/v1/verify");
//   request.setHeader("Content-Type", "application/json");
//   request.body = toJson(body);
//   HttpResponse reply = co_await HttpSession::shared().send(std::move(request));
//
// Every transfer of the process runs on one worker thread (libcurl's multi interface),
// started on the first transfer and joined when the process ends; the awaiting task
// resumes on its own loop. Certificates and host names are always verified; redirects
// are not followed (a 3xx reply is returned as it is); only http and https are spoken.
// A request is sent once: when its connection dies before the reply (a kept connection
// included), the transfer fails and nothing is sent again. The request's time-out is an
// idle limit (see HttpRequest::timeout).

#include "KestrovanLive/platform/http/HttpRequest.h"
#include "KestrovanLive/platform/http/HttpResponse.h"
#include "KestrovanLive/platform/runtime/Task.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

namespace kestrovan {

namespace detail {
struct HttpSessionState;
}

/// How a session's transfers behave.
struct HttpSessionOptions {
    /// The bound on a reply body when none is chosen: 16 MiB.
    static constexpr std::size_t defaultMaxReplyBytes = std::size_t{16} << 20;

    /// Keep cookies the service sets, in memory, for the session's later requests.
    bool keepsCookies = true;
    /// A PEM file of CA certificates to trust in addition to the system's (a test service's
    /// own certificate); none uses the process-wide default (`HttpSession::setDefaultCaFile`).
    std::optional<std::filesystem::path> caFile;
    /// Longest reply body accepted (after content decoding); a longer one fails the
    /// transfer with `TransportError::Kind::replyTooLarge`.
    std::size_t maxReplyBytes = defaultMaxReplyBytes;

    /// The usual session: cookies kept in memory.
    static HttpSessionOptions standard() { return {}; }
    /// A session that keeps nothing between requests (no cookies).
    static HttpSessionOptions ephemeral() {
        HttpSessionOptions options;
        options.keepsCookies = false;
        return options;
    }
};

/// A session: the options and the per-session state (cookies, DNS and TLS session caches)
/// that its requests share. A cheap handle: copies share the same session. Creating one
/// does no input or output and starts no thread. Any thread.
class HttpSession {
public:
    explicit HttpSession(HttpSessionOptions options = HttpSessionOptions::standard());

    /// The process-wide shared session (standard options).
    static const HttpSession& shared();

    /// `co_await session.send(request)`: sends the request and gives the complete reply,
    /// whatever its status. Throws InvalidUrlError (before anything is sent) when the URL
    /// is not an http(s) URL with a host, std::invalid_argument for a method that is not a
    /// token, and TransportError when no complete reply arrives. Cancelling the awaiting
    /// task stops the transfer at once and throws `Cancelled`.
    ///
    /// On a loop that simulates time (`MainLoop::simulatesTime`), the request's time-out
    /// runs in loop time: when it passes before the reply, the wait fails with
    /// `TransportError::Kind::timedOut`. Real time bounds a transfer there only as a
    /// backstop of 5 minutes against a hang. A transfer whose wait ended early (time-out,
    /// cancellation) is left to end with its server, its reply unused, and counts as the
    /// loop's external work until then: a server that waits in the loop's time
    /// (`VirtualLoop::sleepOffLoop`) stays paired with the transfer it serves.
    Task<HttpResponse> send(HttpRequest request) const;

    /// Starts the request and returns at once; the reply and any failure are ignored.
    /// Throws as `send` does for a request that cannot be sent at all.
    void sendDetached(HttpRequest request) const;

    const HttpSessionOptions& options() const;

    /// The extra CA file used by sessions that have none of their own (read when each
    /// request starts); none to trust only the system's certificates.
    static void setDefaultCaFile(std::optional<std::filesystem::path> file);
    static std::optional<std::filesystem::path> defaultCaFile();

    /// Blocks until no transfer of this session is in flight (detached ones included), at
    /// most `limit`; whether none is. Every request of the session started before the call
    /// has then been answered or has failed. For shutdown and tests.
    bool waitUntilIdle(Duration limit = std::chrono::seconds(60)) const;

    /// Transfers started and not yet ended, in all sessions (for tests and diagnostics).
    static std::size_t transfersInFlight();

    /// Closes the connections that all sessions keep open for reuse (after a network
    /// change, or before a test stops its server), as soon as no transfer runs; waits at
    /// most `limit` for that. Whether they were closed.
    static bool closeIdleConnections(Duration limit = std::chrono::seconds(2));

private:
    std::shared_ptr<detail::HttpSessionState> state_;
};

}  // namespace kestrovan
