#include "KestrovanLive/platform/runtime/VirtualLoop.h"

namespace kestrovan {

VirtualLoop::VirtualLoop(std::uint64_t startEpochMs)
    : startEpochMs_(startEpochMs), thread_(std::this_thread::get_id()) {}

VirtualLoop::~VirtualLoop() {
    closeTasks();
    dropQueued();
}

std::uint64_t VirtualLoop::nowMs() const {
    std::lock_guard lock(mutex_);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch());
    return startEpochMs_ + static_cast<std::uint64_t>(ms.count());
}

LoopTime VirtualLoop::steadyNow() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool VirtualLoop::isLoopThread() const { return std::this_thread::get_id() == thread_; }

void VirtualLoop::beginExternalWork() noexcept {
    std::lock_guard lock(mutex_);
    ++external_;
}

void VirtualLoop::endExternalWork() noexcept {
    {
        std::lock_guard lock(mutex_);
        if (external_ > 0) --external_;
    }
    wake_.notify_all();
}

void VirtualLoop::postExternalResult(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push(now_, std::move(job));
        if (external_ > 0) --external_;
    }
    wake_.notify_all();
}

Duration VirtualLoop::elapsed() const {
    std::lock_guard lock(mutex_);
    return now_.time_since_epoch();
}

std::size_t VirtualLoop::externalWork() const {
    std::lock_guard lock(mutex_);
    return external_;
}

std::size_t VirtualLoop::queuedJobs() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool VirtualLoop::runOneDue() {
    std::optional<Job> job;
    {
        std::lock_guard lock(mutex_);
        job = queue_.popDue(now_);
    }
    if (!job) return false;
    (*job)();
    return true;
}

std::size_t VirtualLoop::runReady() {
    std::size_t count = 0;
    while (runOneDue()) ++count;
    return count;
}

void VirtualLoop::advance(Duration by) {
    LoopTime target;
    {
        std::lock_guard lock(mutex_);
        target = detail::dueAfter(now_, by);
    }
    for (;;) {
        if (runOneDue()) continue;
        std::lock_guard lock(mutex_);
        const auto next = queue_.nextDue();
        if (!next || *next > target) {
            now_ = target;
            if (!queue_.hasDue(now_)) return;
        } else {
            now_ = *next;
        }
    }
}

bool VirtualLoop::runUntil(const std::function<bool()>& done, Duration virtualLimit,
                           std::chrono::milliseconds realTimeout) {
    const auto realDeadline = std::chrono::steady_clock::now() + realTimeout;
    LoopTime limit;
    {
        std::lock_guard lock(mutex_);
        limit = detail::dueAfter(now_, virtualLimit);
    }
    for (;;) {
        if (done()) return true;
        if (runOneDue()) continue;
        std::unique_lock lock(mutex_);
        if (queue_.hasDue(now_)) continue;  // posted by another thread just now
        if (external_ > 0) {
            // Another thread will post a result: wait for it in real time, time standing still.
            if (!wake_.wait_until(lock, realDeadline, [&] { return queue_.hasDue(now_) || external_ == 0; })) {
                return false;
            }
            continue;
        }
        const auto next = queue_.nextDue();
        if (!next || *next > limit) return false;
        now_ = *next;
    }
}

}  // namespace kestrovan
