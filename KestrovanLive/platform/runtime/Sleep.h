#pragma once
// Sleeps of a task in loop time.

#include "KestrovanLive/platform/runtime/Task.h"

#include <optional>

namespace kestrovan {

/// The wait of `sleepFor` and `sleepUntil`. A cancellation point: in a task cancelled
/// before or during the sleep it throws `Cancelled`, and a sleep cancelled while it waits
/// ends at once (resumed from the loop, not after the delay).
class SleepAwaiter {
public:
    SleepAwaiter(Duration delay, std::optional<LoopTime> deadline) noexcept
        : delay_(delay), deadline_(deadline) {}
    SleepAwaiter(const SleepAwaiter&) = delete;
    SleepAwaiter& operator=(const SleepAwaiter&) = delete;
    ~SleepAwaiter();

    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        return suspend(detail::contextOf(h), h);
    }
    void await_resume();

private:
    bool suspend(const detail::TaskContext& context, std::coroutine_handle<> h);

    Duration delay_;
    std::optional<LoopTime> deadline_;
    MainLoop* loop_ = nullptr;
    CancelScope* scope_ = nullptr;
    detail::ResumerPtr resumer_;
    TimerId timer_;
    CancelScope::Registration onCancel_;
};

/// `co_await sleepFor(60ms)`: suspends the task for `delay` of loop time. A zero or negative
/// delay still passes through the loop once.
[[nodiscard]] inline SleepAwaiter sleepFor(Duration delay) noexcept { return {delay, std::nullopt}; }

/// `co_await sleepUntil(t)`: suspends the task until the loop's monotonic time reaches
/// `deadline` (`MainLoop::steadyNow()`); a deadline already passed still passes through the
/// loop once.
[[nodiscard]] inline SleepAwaiter sleepUntil(LoopTime deadline) noexcept { return {Duration::zero(), deadline}; }

}  // namespace kestrovan
