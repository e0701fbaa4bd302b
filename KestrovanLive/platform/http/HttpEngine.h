#pragma once
// Internal: the one worker thread that runs every HTTP transfer of the process.

#include "KestrovanLive/platform/http/ConnectionSockets.h"
#include "KestrovanLive/platform/http/CurlHandles.h"
#include "KestrovanLive/platform/http/HttpRequest.h"
#include "KestrovanLive/platform/http/HttpResponse.h"
#include "KestrovanLive/platform/http/HttpSession.h"
#include "KestrovanLive/platform/http/TransportError.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace kestrovan::detail {

/// What a session's copies and its running transfers share. The curl share handle is
/// made, attached and used on the worker thread only (on the session's first transfer);
/// it goes with the last reference, when no transfer uses it any more.
struct HttpSessionState {
    explicit HttpSessionState(HttpSessionOptions sessionOptions) : options(std::move(sessionOptions)) {}

    /// The share handle, made on first use; null when libcurl cannot make one (transfers
    /// then run without shared caches). Worker thread only.
    CURLSH* workerShare();

    const HttpSessionOptions options;
    /// The session's transfers started and not yet ended. Guarded by the engine's lock.
    std::size_t inFlight = 0;

private:
    curl::Share share_;
    bool shareTried_ = false;
};

/// The end of a transfer: the reply, or why there is none.
using TransferResult = std::variant<HttpResponse, TransportError>;
/// Told once, on the worker thread, when a transfer ends (not when it is cancelled).
using TransferDone = std::function<void(TransferResult)>;

struct Transfer;

/// libcurl's multi interface on one thread, started with the first transfer. Transfers are
/// prepared on the caller's thread and handed over through a locked queue; the worker
/// attaches them, drives them and reports their end. A request's time-out limits the
/// connection set-up and every stretch without progress (no byte sent or received), not
/// the whole transfer; a request is sent at most once.
class HttpEngine {
public:
    /// The process's engine (made on first use, stopped and joined at process exit).
    static HttpEngine& instance();

    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;
    ~HttpEngine();

    /// Prepares and starts a transfer; its id for `cancel`. Throws InvalidUrlError or
    /// std::invalid_argument for a request that cannot be sent (nothing is started then),
    /// TransportError when libcurl cannot set it up. Any thread.
    std::uint64_t start(std::shared_ptr<HttpSessionState> session, const HttpRequest& request, TransferDone done);

    /// Stops a transfer that has not ended; its `done` is not called. Any thread.
    void cancel(std::uint64_t id);

    /// Transfers started and not yet ended or cancelled.
    std::size_t inFlight() const;

    /// Blocks until no transfer of `session` is in flight, at most `limit`; whether none is.
    bool waitUntilIdle(const HttpSessionState& session, std::chrono::milliseconds limit);

    /// Closes every connection kept for reuse, once no transfer runs; waits at most
    /// `limit` for that. True when they were closed (also when there were none).
    bool closeIdleConnections(std::chrono::milliseconds limit);

private:
    HttpEngine();
    void run();
    void attach(std::unique_ptr<Transfer> transfer);
    void finish(CURL* easy, CURLcode code);
    /// Detaches the transfer and tells its end.
    void end(std::map<CURL*, std::unique_ptr<Transfer>>::iterator it, TransferResult result);
    void detach(std::map<CURL*, std::unique_ptr<Transfer>>::iterator it);
    /// Counts one transfer of `session` less in flight.
    void transferEnded(HttpSessionState& session);
    /// Ends every transfer that made no progress for its idle limit; gives how long the
    /// worker may wait before the next one would be due (at most its idle poll).
    std::chrono::milliseconds endIdleTransfers();
    void closeConnectionsIfWanted();

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> incoming_;  // guarded by mutex_
    std::vector<std::uint64_t> cancels_;               // guarded by mutex_
    std::size_t inFlight_ = 0;                         // guarded by mutex_
    std::uint64_t nextId_ = 1;                         // guarded by mutex_
    bool stopping_ = false;                            // guarded by mutex_
    bool closeWanted_ = false;                         // guarded by mutex_
    std::uint64_t closings_ = 0;                       // guarded by mutex_
    std::condition_variable closed_;
    std::condition_variable transferEnded_;
    // Worker thread only; before multi_, which closes the sockets of its kept connections
    // when it goes.
    ConnectionSockets sockets_;
    // Made with the thread; replaced only by the worker, under mutex_ (the others use it
    // under mutex_ only to wake the worker).
    curl::Multi multi_;
    std::thread worker_;

    // Worker thread only.
    std::map<CURL*, std::unique_ptr<Transfer>> active_;
    std::map<std::uint64_t, CURL*> byId_;
};

}  // namespace kestrovan::detail
