#pragma once
// The reference verification service on HTTP or HTTPS, for tests (in-process), for
// integrators and for the demo (kv-devserver serve).

#include "KestrovanLive/platform/value/Value.h"
#include "tools/devserver/lib/EnvelopeOpener.h"
#include "tools/devserver/lib/Fault.h"
#include "tools/devserver/lib/ReceivedLog.h"
#include "tools/devserver/lib/ReferenceService.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan::devserver {

/// Certificate and key files for HTTPS.
struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path privateKey;
};

/// How a delay fault waits: `delay`, or until `stop` is requested, whichever comes first;
/// true when the delay passed. Called on the server's handler threads.
using DelaySleeper = std::function<bool(std::chrono::milliseconds delay, std::stop_token stop)>;

/// The default DelaySleeper: waits in real time.
bool sleepInRealTime(std::chrono::milliseconds delay, std::stop_token stop);

/// Settings of a DevServer.
struct DevServerOptions {
    std::string host = "127.0.0.1";  ///< loopback unless told otherwise
    int port = 0;                    ///< 0: an ephemeral port (see DevServer::port())
    std::optional<TlsFiles> tls;     ///< HTTPS when set
    std::size_t maxRequestBytes = 16u << 20;  ///< larger request bodies get 413
    std::size_t maxRecordedRequests = 1000;   ///< the ReceivedLog's capacity
    /// How long an idle kept-alive connection stays open (at least 1 s). stop() closes open
    /// connections at once, whatever this is.
    std::chrono::seconds keepAliveTimeout{60};
    ServiceOptions service;
    /// Called once per answered request with "METHOD PATH -> STATUS" (no bodies); may be empty.
    std::function<void(const std::string& line)> accessLog;
    /// The waits of delay faults; empty: real time. A client on a virtual-time loop passes
    /// the loop's off-loop sleeper, so that delays pass in its time.
    DelaySleeper delaySleeper;
};

/// The service behind a real HTTP(S) listener on its own threads. Every operation is
/// thread-safe; faults, the forced verdict and the challenge configuration may change
/// while it runs.
class DevServer {
public:
    explicit DevServer(DevServerOptions options = {});
    ~DevServer();

    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    /// Binds and starts serving; returns the bound port. Throws DevServerError when the
    /// address cannot be bound or the TLS files do not load. A stopped server may start again.
    int start();
    /// Stops serving and waits for the listener and its workers; delays in progress end at
    /// once (a request delayed that way gets 503) and open connections, idle kept-alive
    /// ones included, are closed. Idempotent.
    void stop();
    bool running() const;

    /// The bound port (0 before start()).
    int port() const;
    /// "http://HOST:PORT" or "https://HOST:PORT" (no trailing "/").
    std::string baseUrl() const;

    /// Injects a fault into every reply of an endpoint (or the next `times` replies).
    void setFault(Endpoint endpoint, Fault fault);
    void clearFault(Endpoint endpoint);
    void clearFaults();

    /// Forces the verdict of "/v1/verify" (none: the rules decide).
    void setVerdictOverride(std::optional<VerdictOverride> verdict);
    /// The reply of "/v1/sdk/challenge-config".
    void setChallengeConfig(Value reply);
    /// Which key "/v1/sdk/public-key" publishes.
    void setPublicKeyKind(PublicKeyKind kind);

    /// What arrived (every request, also faulted and unknown ones).
    const ReceivedLog& received() const;
    /// Forgets what arrived.
    void clearReceived();
    /// Client-log events received, oldest first.
    std::vector<Value> clientLogEvents() const;

    /// The service itself: keys, published key, request state.
    ReferenceService& service();
    const ReferenceService& service() const;

    /// Opens a v2 or v1 envelope with the service's keys; throws DevServerError.
    OpenedEnvelope openEnvelope(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrovan::devserver
