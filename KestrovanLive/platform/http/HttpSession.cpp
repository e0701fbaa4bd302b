#include "KestrovanLive/platform/http/HttpSession.h"

#include "KestrovanLive/platform/http/HttpEngine.h"
#include "KestrovanLive/platform/runtime/ExternalOperation.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

namespace kestrovan {

namespace {

std::mutex defaultCaLock;
std::optional<std::filesystem::path> defaultCa;  // guarded by defaultCaLock

// On a loop that simulates time, the request's time-out is kept in loop time instead of
// the worker's real time. Such a loop moves time only while no transfer makes progress in
// real time, so there it is a limit on time without progress.
//
// The server may be waiting in loop time itself (VirtualLoop::sleepOffLoop), a wait that
// stands for one outstanding unit of the loop's external work: the transfer. So that the
// two stay paired, a transfer there counts as external work until it really ends. When the
// time-out passes first, or the awaiting task is cancelled, the wait ends at once and the
// transfer is left to end with its server, its reply unused. For the same reason the
// worker's limit there is only a backstop against a transfer stuck in real time: a
// real-time limit ending a transfer whose server waits in loop time would leave that wait
// standing for no work, and the loop would move time while another transfer works.

/// The worker's limit on a loop that simulates time.
constexpr Duration realTimeBackstop = std::chrono::minutes(5);

/// What a transfer shares with its time limit in loop time.
class TransferWatch {
public:
    explicit TransferWatch(LoopRef loop) : loop_(std::move(loop)) {}

    /// The wait ended before the transfer (its limit passed, or it was cancelled): unless
    /// the transfer has ended already (false), it counts as external work of `loop` from
    /// now until it ends. Loop thread.
    bool overrun(MainLoop& loop) {
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        overrun_ = true;
        loop.beginExternalWork();
        return true;
    }

    /// The transfer has ended and its callback has delivered the end. Worker thread.
    void ended() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            if (!overrun_) return;
        }
        loop_.postExternalResult([] {});  // ends the work counted since the overrun
    }

private:
    std::mutex mutex_;
    bool ended_ = false;
    bool overrun_ = false;
    const LoopRef loop_;
};

/// The request's time-out as a delayed job of the loop; withdrawn with the wait.
class LoopTimeLimit {
public:
    explicit LoopTimeLimit(MainLoop& loop) : loop_(loop) {}
    LoopTimeLimit(const LoopTimeLimit&) = delete;
    LoopTimeLimit& operator=(const LoopTimeLimit&) = delete;
    ~LoopTimeLimit() { withdraw(); }

    /// Fails `completion` with a time-out once `limit` has passed. Loop thread.
    void arm(Duration limit, const Completion<HttpResponse>& completion, std::shared_ptr<TransferWatch> watch) {
        timer_ = loop_.postDelayed(limit, [&loop = loop_, limit, completion, watch = std::move(watch)] {
            if (!watch->overrun(loop)) return;  // its result is queued already
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
            completion.fail(std::make_exception_ptr(TransportError(
                TransportError::Kind::timedOut,
                std::string(describe(TransportError::Kind::timedOut)) + ": nothing moved for " + std::to_string(ms) + " ms")));
        });
    }

    /// Stops a limit that has not passed. Loop thread.
    void withdraw() noexcept {
        if (timer_ && !loop_.isClosing()) loop_.cancel(timer_);
        timer_ = {};
    }

private:
    MainLoop& loop_;
    TimerId timer_;
};

Task<HttpResponse> sendOn(std::shared_ptr<detail::HttpSessionState> state, HttpRequest request) {
    auto& engine = detail::HttpEngine::instance();
    MainLoop& loop = co_await currentLoop();
    const auto watch = loop.simulatesTime() ? std::make_shared<TransferWatch>(loop.ref()) : nullptr;
    const Duration timeout = request.timeout;
    if (watch) request.timeout = std::max(timeout, realTimeBackstop);
    LoopTimeLimit limit(loop);
    std::uint64_t id = 0;
    co_return co_await externalOperation<HttpResponse>(
        [&](Completion<HttpResponse> completion) {
            id = engine.start(state, request, [completion, watch](detail::TransferResult result) {
                if (auto* reply = std::get_if<HttpResponse>(&result)) {
                    completion.complete(std::move(*reply));
                } else {
                    completion.fail(std::make_exception_ptr(std::get<TransportError>(std::move(result))));
                }
                if (watch) watch->ended();
            });
            if (watch) limit.arm(timeout, completion, watch);
        },
        [&] {
            limit.withdraw();
            if (watch) {
                watch->overrun(loop);  // left to end with its server
            } else {
                engine.cancel(id);
            }
        });
}

}  // namespace

HttpSession::HttpSession(HttpSessionOptions options)
    : state_(std::make_shared<detail::HttpSessionState>(std::move(options))) {}

const HttpSession& HttpSession::shared() {
    static const HttpSession session;
    return session;
}

Task<HttpResponse> HttpSession::send(HttpRequest request) const { return sendOn(state_, std::move(request)); }

void HttpSession::sendDetached(HttpRequest request) const { detail::HttpEngine::instance().start(state_, request, {}); }

const HttpSessionOptions& HttpSession::options() const { return state_->options; }

void HttpSession::setDefaultCaFile(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(defaultCaLock);
    defaultCa = std::move(file);
}

std::optional<std::filesystem::path> HttpSession::defaultCaFile() {
    std::lock_guard lock(defaultCaLock);
    return defaultCa;
}

std::size_t HttpSession::transfersInFlight() { return detail::HttpEngine::instance().inFlight(); }

bool HttpSession::waitUntilIdle(Duration limit) const {
    return detail::HttpEngine::instance().waitUntilIdle(*state_,
                                                        std::chrono::duration_cast<std::chrono::milliseconds>(limit));
}

bool HttpSession::closeIdleConnections(Duration limit) {
    return detail::HttpEngine::instance().closeIdleConnections(
        std::chrono::duration_cast<std::chrono::milliseconds>(limit));
}

}  // namespace kestrovan
