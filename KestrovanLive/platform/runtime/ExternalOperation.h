#pragma once
// Awaiting work done elsewhere (a worker thread, a platform callback).
//
//   std::string body = co_await externalOperation<std::string>(
//       [&](Completion<std::string> done) { worker.fetch(url, done); },  // runs on the loop
//       [&] { worker.abort(url); });                                      // on cancellation
//
// The operation is started on the loop thread with a Completion that any thread completes
// once; the awaiting task resumes on its loop. While the operation is outstanding it counts
// as external work of the loop (MainLoop::beginExternalWork).
//
// GCC 12 duplicates a lambda temporary written inside a co_await expression and destroys
// both copies when the frame is destroyed mid-wait. Lambdas that capture only references
// or pointers (as above) are unaffected; one that owns captures (a shared_ptr, a string)
// must be a named local that is passed in: `auto start = [p](...) {...};
// co_await externalOperation<T>(std::move(start));`.

#include "KestrovanLive/platform/runtime/Task.h"

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>

namespace kestrovan {

/// Thrown by an external operation whose every Completion was dropped without completing it.
class AbandonedOperation : public std::runtime_error {
public:
    AbandonedOperation() : std::runtime_error("external operation ended without completing") {}
};

namespace detail {

/// The meeting point of an external operation and the task awaiting it.
template <class T>
class ExternalState : public std::enable_shared_from_this<ExternalState<T>> {
public:
    explicit ExternalState(LoopRef loop, std::coroutine_handle<> awaiting)
        : loop_(std::move(loop)), resumer(std::make_shared<Resumer>(awaiting)) {}

    /// Settles with `outcome` and queues the resumption; false when already settled. Any thread.
    bool settle(Outcome<T> outcome) {
        {
            std::lock_guard lock(mutex_);
            if (settled_) return false;
            settled_ = true;
            outcome_ = std::move(outcome);
        }
        loop_.postExternalResult([r = resumer] { r->resume(); });
        return true;
    }

    /// Settles without an outcome (cancelled, abandoned, failed to start); true when it was
    /// still open. The caller then ends the external work. Loop thread.
    bool withdraw() {
        std::lock_guard lock(mutex_);
        return !std::exchange(settled_, true);
    }

    /// The outcome of a settled operation. Loop thread, after the resumption.
    Outcome<T> take() {
        std::lock_guard lock(mutex_);
        return std::move(outcome_);
    }

private:
    std::mutex mutex_;
    bool settled_ = false;
    Outcome<T> outcome_;
    LoopRef loop_;

public:
    const ResumerPtr resumer;  ///< touched on the loop thread only
};

}  // namespace detail

/// The completion of one external operation. Copyable; every copy completes the same
/// operation, and any thread may use it. The first completion wins; later ones, and
/// completions after the awaiting task was cancelled, are dropped. When the last copy is
/// destroyed without a completion, the wait fails with `AbandonedOperation`.
template <class T>
class Completion {
public:
    /// Completes with `value`; false when the operation was already settled.
    template <class U = T>
        requires(!std::is_void_v<U>)
    bool complete(std::type_identity_t<U> value) const {
        detail::Outcome<T> outcome;
        outcome.setValue(std::move(value));
        return core_->state->settle(std::move(outcome));
    }

    /// Completes an operation without a value; false when it was already settled.
    bool complete() const
        requires std::is_void_v<T>
    {
        detail::Outcome<T> outcome;
        outcome.setValue();
        return core_->state->settle(std::move(outcome));
    }

    /// Completes with `error`, which the wait rethrows; false when already settled.
    bool fail(std::exception_ptr error) const {
        detail::Outcome<T> outcome;
        outcome.setError(std::move(error));
        return core_->state->settle(std::move(outcome));
    }

    /// The state behind a completion (the runtime's own use; see `externalOperation`).
    explicit Completion(std::shared_ptr<detail::ExternalState<T>> state)
        : core_(std::make_shared<Core>(std::move(state))) {}

private:
    struct Core {
        explicit Core(std::shared_ptr<detail::ExternalState<T>> s) : state(std::move(s)) {}
        Core(const Core&) = delete;
        Core& operator=(const Core&) = delete;
        ~Core() {
            detail::Outcome<T> outcome;
            outcome.setError(std::make_exception_ptr(AbandonedOperation()));
            state->settle(std::move(outcome));
        }
        std::shared_ptr<detail::ExternalState<T>> state;
    };

    std::shared_ptr<Core> core_;
};

/// The wait of `externalOperation`. A cancellation point: in a cancelled task it throws
/// `Cancelled` without starting the operation; when the task is cancelled while it waits,
/// the cancel hook runs (on the loop thread), the wait ends at once with `Cancelled`, and a
/// completion that comes later is dropped. A frame destroyed while it waits (loop shutdown,
/// a destroyed task group) runs the hook too.
template <class T>
class ExternalAwaiter {
public:
    using Starter = std::function<void(Completion<T>)>;

    ExternalAwaiter(Starter start, std::function<void()> onCancel)
        : start_(std::move(start)), onCancelHook_(std::move(onCancel)) {}
    ExternalAwaiter(const ExternalAwaiter&) = delete;
    ExternalAwaiter& operator=(const ExternalAwaiter&) = delete;
    ~ExternalAwaiter() {
        if (!state_) return;
        state_->resumer->handle = nullptr;
        withdraw();
    }

    bool await_ready() const noexcept { return false; }

    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        const detail::TaskContext& context = detail::contextOf(h);
        loop_ = context.loop;
        scope_ = context.scope;
        if (scope_->cancelled()) return false;
        state_ = std::make_shared<detail::ExternalState<T>>(loop_->ref(), h);
        loop_->beginExternalWork();
        onCancel_.arm(*scope_, [this] {
            withdraw();
            detail::resumeLater(*loop_, state_->resumer);
        });
        Completion<T> completion(state_);  // kept here so that a throwing start cannot drop it first
        try {
            start_(completion);
        } catch (...) {
            onCancel_.disarm();
            state_->resumer->handle = nullptr;
            if (state_->withdraw()) {
                loop_->endExternalWork();
                startError_ = std::current_exception();
            }
            return false;  // a completion that came before the error stands
        }
        return true;
    }

    T await_resume() {
        onCancel_.disarm();
        if (scope_->cancelled()) throw Cancelled();
        if (startError_) std::rethrow_exception(startError_);
        return state_->take().take();
    }

private:
    /// Ends an operation still open: the loop stops counting it and the hook runs.
    void withdraw() noexcept {
        if (!state_->withdraw()) return;
        loop_->endExternalWork();
        if (onCancelHook_) onCancelHook_();
    }

    Starter start_;
    std::function<void()> onCancelHook_;
    MainLoop* loop_ = nullptr;
    CancelScope* scope_ = nullptr;
    std::shared_ptr<detail::ExternalState<T>> state_;
    std::exception_ptr startError_;
    CancelScope::Registration onCancel_;
};

/// `co_await externalOperation<T>(start, onCancel)`: starts an operation by calling
/// `start` with its Completion on the loop thread, and waits for the completion. `start`
/// may complete at once (even before it returns); an error it throws is the wait's error.
/// `onCancel` (optional, must not throw) runs on the loop thread when the awaiting task is
/// cancelled while the operation is open; the operation should then stop, but it need not
/// complete.
template <class T>
[[nodiscard]] ExternalAwaiter<T> externalOperation(typename ExternalAwaiter<T>::Starter start,
                                                   std::function<void()> onCancel = {}) {
    return {std::move(start), std::move(onCancel)};
}

}  // namespace kestrovan
