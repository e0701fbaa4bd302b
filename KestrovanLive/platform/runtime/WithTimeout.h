#pragma once
// withTimeout: an operation raced against a time limit.
//
//   std::optional<std::string> token = co_await withTimeout(1.5, attestationTask);
//   co_await checkCancelled();   // withTimeout itself does not throw on cancellation

#include "KestrovanLive/platform/runtime/TaskHandle.h"

#include <optional>

namespace kestrovan {

namespace detail {

template <class T>
struct AsOptional {
    using type = std::optional<T>;
    static type wrap(T value) { return type(std::move(value)); }
};
template <class T>
struct AsOptional<std::optional<T>> {
    using type = std::optional<T>;
    static type wrap(std::optional<T> value) { return value; }
};

}  // namespace detail

/// The wait of `withTimeout`.
template <class T>
class TimeoutAwaiter {
    static_assert(!std::is_void_v<T>, "withTimeout needs an operation with a result");

public:
    using Result = typename detail::AsOptional<T>::type;

    TimeoutAwaiter(Duration limit, detail::TaskBody<T> body) : limit_(limit), body_(std::move(body)) {}
    TimeoutAwaiter(const TimeoutAwaiter&) = delete;
    TimeoutAwaiter& operator=(const TimeoutAwaiter&) = delete;
    ~TimeoutAwaiter() {
        if (!resumer_) return;
        resumer_->handle = nullptr;
        leave();
        if (!operation_->done()) operation_->cancel();
    }

    bool await_ready() const noexcept { return false; }

    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        const detail::TaskContext& context = detail::contextOf(h);
        loop_ = context.loop;
        if (context.scope->cancelled()) return false;
        operation_ = detail::startTask(*loop_, std::move(body_));
        resumer_ = std::make_shared<detail::Resumer>(h);
        operation_->addWaiter(resumer_);
        timer_ = loop_->postDelayed(limit_, [r = resumer_] { r->resume(); });
        onCancel_.arm(*context.scope, [this] { detail::resumeLater(*loop_, resumer_); });
        return true;
    }

    Result await_resume() {
        if (!operation_) return std::nullopt;  // the caller was cancelled before the race
        leave();
        resumer_.reset();
        if (operation_->done()) return detail::AsOptional<T>::wrap(operation_->outcome().take());
        operation_->cancel();
        return std::nullopt;
    }

private:
    void leave() noexcept {
        onCancel_.disarm();
        operation_->removeWaiter(resumer_);
        if (timer_ && !loop_->isClosing()) loop_->cancel(timer_);
        timer_ = {};
    }

    Duration limit_;
    detail::TaskBody<T> body_;
    MainLoop* loop_ = nullptr;
    std::shared_ptr<detail::SpawnedTask<T>> operation_;
    detail::ResumerPtr resumer_;
    TimerId timer_;
    CancelScope::Registration onCancel_;
};

/// `co_await withTimeout(limit, operation)`: runs `operation` (a Task, or a callable that
/// returns one) as a task of its own and waits for it at most `limit`. Gives the
/// operation's result when it ends first (a `std::optional` result as it is, any other
/// wrapped in one) and rethrows its error; gives none when the limit passes first, at the
/// limit: the operation is then cancelled and not waited for; if it does not end on
/// cancellation it finishes in the background and its result is dropped. A tie goes to
/// whichever of the two reaches the loop first; a result already in when the caller
/// resumes wins.
///
/// Cancelling the caller ends the race at once with none (or with the operation's result
/// if it is already in) and cancels the operation; a caller cancelled before the race gives
/// none without starting the operation. withTimeout is thus not a cancellation point: a
/// caller that must stop when cancelled checks after it (`co_await checkCancelled()`).
template <detail::TaskSource B>
[[nodiscard]] TimeoutAwaiter<detail::SourceValueT<B>> withTimeout(Duration limit, B&& operation) {
    return {limit, detail::makeBody(std::forward<B>(operation))};
}

/// withTimeout with the limit in seconds. A limit is meant to be finite and not negative:
/// NaN and negative limits count as zero (the operation wins only if it ends at its first
/// step), limits beyond the clock's range as no limit.
template <detail::TaskSource B>
[[nodiscard]] TimeoutAwaiter<detail::SourceValueT<B>> withTimeout(double limitSeconds, B&& operation) {
    return {durationFromSeconds(limitSeconds), detail::makeBody(std::forward<B>(operation))};
}

/// withTimeout over a spawned task's value: the operation awaits `task.value()`. Losing the
/// race cancels only that wait; the task itself goes on.
template <class T>
[[nodiscard]] TimeoutAwaiter<T> withTimeout(Duration limit, TaskHandle<T> task) {
    return withTimeout(limit, [task]() -> Task<T> { co_return co_await task.value(); });
}

/// withTimeout over a spawned task's value, with the limit in seconds.
template <class T>
[[nodiscard]] TimeoutAwaiter<T> withTimeout(double limitSeconds, TaskHandle<T> task) {
    return withTimeout(durationFromSeconds(limitSeconds), std::move(task));
}

}  // namespace kestrovan
