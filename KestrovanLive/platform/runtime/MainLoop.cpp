/*
 * Ties a loop's lifetime to the references and root tasks that depend on it. Copies of a LoopRef
 * share one gate, whose pointer is read and cleared under its mutex. Shutdown has a fixed order:
 * closing_ is set so that no task is adopted, the gate is emptied, then the roots are abandoned.
 */
#include "KestrovanLive/platform/runtime/MainLoop.h"

#include "KestrovanLive/platform/runtime/RootTask.h"

#include <cmath>
#include <mutex>

namespace kestrovan {

namespace detail {

/// What a LoopRef reaches: the loop while it lives, none afterwards.
struct LoopGate {
    std::mutex mutex;
    MainLoop* loop = nullptr;
};

void LoopAccess::adopt(MainLoop& loop, const std::shared_ptr<RootTask>& root) {
    if (loop.closing_) {
        root->abandon();
        return;
    }
    root->where_ = loop.roots_.insert(loop.roots_.end(), root);
    root->adopted_ = true;
}

void LoopAccess::release(MainLoop& loop, RootTask& root) noexcept {
    if (!root.adopted_) return;
    root.adopted_ = false;
    loop.roots_.erase(root.where_);
}

void LoopAccess::abandonAll(MainLoop& loop) noexcept {
    // Abandoning one task may destroy others' frames, but never adopts: the loop is closing.
    while (!loop.roots_.empty()) {
        auto roots = std::move(loop.roots_);
        loop.roots_.clear();
        // Cleared for the whole batch before the first abandon, so that a release made meanwhile
        // returns early instead of erasing from the list being walked.
        for (auto& root : roots) root->adopted_ = false;
        for (auto& root : roots) root->abandon();
    }
}

}  // namespace detail

Duration durationFromSeconds(double seconds) noexcept {
    if (!(seconds > 0)) return Duration::zero();  // also NaN
    const double nanos = seconds * 1e9;
    // Checked before the cast, which is undefined for a value out of range: 1e10 seconds is 1e19
    // ns, beyond a 64-bit count, and gives the maximum.
    if (!(nanos < static_cast<double>(Duration::max().count()))) return Duration::max();
    return Duration(static_cast<Duration::rep>(nanos));
}

bool LoopRef::post(Job job) const {
    if (!gate_) return false;
    // Held across the call, so the loop cannot close its gate halfway through a post.
    std::lock_guard lock(gate_->mutex);
    if (!gate_->loop) return false;
    gate_->loop->post(std::move(job));
    return true;
}

bool LoopRef::postExternalResult(Job job) const {
    if (!gate_) return false;
    std::lock_guard lock(gate_->mutex);
    if (!gate_->loop) return false;
    gate_->loop->postExternalResult(std::move(job));
    return true;
}

bool LoopRef::isLoopThread() const {
    if (!gate_) return false;
    std::lock_guard lock(gate_->mutex);
    return gate_->loop && gate_->loop->isLoopThread();
}

bool LoopRef::expired() const {
    if (!gate_) return true;
    std::lock_guard lock(gate_->mutex);
    return gate_->loop == nullptr;
}

MainLoop::MainLoop() : gate_(std::make_shared<detail::LoopGate>()) { gate_->loop = this; }

MainLoop::~MainLoop() { closeTasks(); }

void MainLoop::closeTasks() noexcept {
    if (closing_) return;
    closing_ = true;
    {
        // Released before the tasks are abandoned, since a LoopRef used by a frame being destroyed
        // locks this same non-recursive mutex.
        std::lock_guard lock(gate_->mutex);
        gate_->loop = nullptr;
    }
    detail::LoopAccess::abandonAll(*this);
}

}  // namespace kestrovan
