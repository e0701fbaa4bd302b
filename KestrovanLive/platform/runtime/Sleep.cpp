/*
 * Suspends a task on a loop timer, with the timer job and the cancellation hook sharing one
 * resumer so that only the first to fire resumes it.
 */
#include "KestrovanLive/platform/runtime/Sleep.h"

namespace kestrovan {

SleepAwaiter::~SleepAwaiter() {
    if (resumer_) resumer_->handle = nullptr;
    if (timer_ && !loop_->isClosing()) loop_->cancel(timer_);
}

bool SleepAwaiter::suspend(const detail::TaskContext& context, std::coroutine_handle<> h) {
    loop_ = context.loop;
    scope_ = context.scope;
    // Not suspending leads straight to `await_resume()`, which throws `Cancelled`.
    if (scope_->cancelled()) return false;
    const Duration delay = deadline_ ? *deadline_ - loop_->steadyNow() : delay_;
    resumer_ = std::make_shared<detail::Resumer>(h);
    timer_ = loop_->postDelayed(delay, [r = resumer_] { r->resume(); });
    onCancel_.arm(*scope_, [this] {
        // The timer is withdrawn first; the resume is queued, not run inside the cancelling call.
        loop_->cancel(std::exchange(timer_, TimerId{}));
        detail::resumeLater(*loop_, resumer_);
    });
    return true;
}

void SleepAwaiter::await_resume() {
    onCancel_.disarm();
    timer_ = {};  // it has run, or was withdrawn on cancellation
    if (scope_->cancelled()) throw Cancelled();
}

}  // namespace kestrovan
