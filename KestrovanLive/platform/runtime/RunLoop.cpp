/*
 * Drives a job queue in real time on the thread that built the loop. Both `run()` and `runUntil()`
 * repeat `runNext()`, which runs one due job, or sleeps until a job, a deadline or a quit needs
 * attention. Posts and quits from other threads reach it through the shared mutex and condition
 * variable.
 */
#include "KestrovanLive/platform/runtime/RunLoop.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kestrovan {

using SteadyClock = std::chrono::steady_clock;

RunLoop::RunLoop() : thread_(std::this_thread::get_id()), origin_(SteadyClock::now()) {}

RunLoop::~RunLoop() {
    // Tasks go first, since destroying their frames can still queue jobs, which `dropQueued()`
    // then takes too.
    closeTasks();
    dropQueued();
}

LoopTime RunLoop::now() const noexcept { return LoopTime(SteadyClock::now() - origin_); }

std::uint64_t RunLoop::nowMs() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

LoopTime RunLoop::steadyNow() const { return now(); }

bool RunLoop::isLoopThread() const { return std::this_thread::get_id() == thread_; }

void RunLoop::requireLoopThread(const char* what) const {
    if (!isLoopThread()) throw std::logic_error(std::string(what) + ": not on the loop thread");
}

void RunLoop::run() {
    requireLoopThread("RunLoop::run");
    for (;;) {
        if (!runNext(SteadyClock::time_point::max(), true)) break;
    }
    std::lock_guard lock(mutex_);
    quit_ = false;
}

void RunLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    requireLoopThread("RunLoop::runUntil");
    const auto deadline = SteadyClock::now() + timeout;
    while (!done()) {
        if (!runNext(deadline, false) && SteadyClock::now() >= deadline) return done();
    }
    return true;
}

bool RunLoop::runNext(SteadyClock::time_point deadline, bool honourQuit) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (honourQuit && quit_) return false;
        const LoopTime current = now();
        // Tried before the deadline check, so a zero timeout still runs jobs already due.
        if (auto job = queue_.popDue(current)) {
            lock.unlock();
            (*job)();
            return true;
        }
        const auto realNow = SteadyClock::now();
        if (realNow >= deadline) return false;
        auto wakeAt = deadline;
        if (const auto next = queue_.nextDue()) {
            const Duration untilDue = *next - current;  // positive: nothing is due
            // Adding only when the job comes before the deadline keeps the sum in range even for
            // `time_point::max()`. With 100 ms left, a job due in 30 ms sets the wake-up to 30 ms;
            // one due in 250 ms leaves it at the deadline.
            if (untilDue < deadline - realNow) wakeAt = realNow + untilDue;
        }
        if (wakeAt == SteadyClock::time_point::max()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, wakeAt);
        }
    }
}

}  // namespace kestrovan
