#pragma once
// A one-time result delivered on the loop thread, awaited by a task.
//
// Unlike an external operation it does not count as external work of the loop: the result
// comes from a callback on the loop itself (a location manager's delegate), so a
// virtual-time loop keeps moving its clock while a task waits for one.

#include "KestrovanLive/platform/runtime/Task.h"

#include <functional>
#include <memory>
#include <optional>

namespace kestrovan {

/// A result of type T that is given once. Copies share it. Loop thread only.
template <class T>
class LoopSignal {
    struct State {
        std::optional<T> value;
        bool settled = false;
        MainLoop* loop = nullptr;
        detail::ResumerPtr waiter;
    };

public:
    LoopSignal() : state_(std::make_shared<State>()) {}

    /// Gives the result and resumes the waiting task from the loop; false, and nothing
    /// changes, when the signal was already settled (completed, or its wait cancelled).
    bool complete(T value) const {
        if (state_->settled) return false;
        state_->settled = true;
        state_->value.emplace(std::move(value));
        if (state_->waiter && state_->loop) detail::resumeLater(*state_->loop, std::exchange(state_->waiter, nullptr));
        return true;
    }

    /// Whether the signal has been completed or its wait cancelled.
    bool settled() const { return state_->settled; }

    /// The wait of `LoopSignal::wait`.
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, std::function<void()> onCancel)
            : state_(std::move(state)), onCancelHook_(std::move(onCancel)) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter() {
            if (resumer_) resumer_->handle = nullptr;
        }

        bool await_ready() const noexcept { return false; }

        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            const detail::TaskContext& context = detail::contextOf(h);
            scope_ = context.scope;
            if (state_->value) return false;
            if (scope_->cancelled()) {
                if (!std::exchange(state_->settled, true) && onCancelHook_) onCancelHook_();
                return false;
            }
            state_->loop = context.loop;
            resumer_ = std::make_shared<detail::Resumer>(h);
            state_->waiter = resumer_;
            MainLoop* loop = context.loop;
            onCancel_.arm(*scope_, [this, loop] {
                const bool open = !state_->settled;
                state_->settled = true;
                state_->waiter = nullptr;
                if (open && onCancelHook_) onCancelHook_();
                detail::resumeLater(*loop, resumer_);
            });
            return true;
        }

        T await_resume() {
            onCancel_.disarm();
            resumer_.reset();
            if (scope_->cancelled()) throw Cancelled();
            return std::move(*state_->value);
        }

    private:
        std::shared_ptr<State> state_;
        std::function<void()> onCancelHook_;
        CancelScope* scope_ = nullptr;
        detail::ResumerPtr resumer_;
        CancelScope::Registration onCancel_;
    };

    /// `co_await signal.wait(onCancel)`: the result, at once when it is already in. A
    /// cancellation point: when the task is cancelled before or while it waits, the signal
    /// is settled, `onCancel` (optional, must not throw) runs if the signal was still open,
    /// and the wait throws `Cancelled` (at once, resumed from the loop). Await it once.
    [[nodiscard]] Awaiter wait(std::function<void()> onCancel = {}) const { return Awaiter(state_, std::move(onCancel)); }

private:
    std::shared_ptr<State> state_;
};

}  // namespace kestrovan
