/*
 * Runs queued jobs on a clock that moves only by assignment to now_: advance() and runUntil() run
 * what is due, wait in real time while counted work outnumbers parked threads, and otherwise jump
 * to the next due time. mutex_ guards queue, clock, work count and parked list, and is not held
 * while a job runs. A sleeping thread goes through park(), which queues a release job at its wake
 * time; that job, a stop request or the loop's destruction ends the sleep. Locks nest in one
 * order, the gate's mutex and then mutex_; a wait's own mutex is taken with neither held.
 */
#include "KestrovanLive/platform/runtime/VirtualLoop.h"

#include <algorithm>
#include <optional>

namespace kestrovan {

namespace detail {

/// One thread parked in sleepOffLoop(). It has a lock of its own: the thread may still be
/// waking when the loop is gone.
struct ParkedWait {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::optional<bool> outcome;  // guarded by mutex: true when the delay passed
    TimerId release;              // guarded by the loop's lock
};

/// What a sleeper reaches: the loop while it lives, none afterwards.
struct ParkingGate {
    std::mutex mutex;
    VirtualLoop* loop = nullptr;
};

namespace {

void endWait(ParkedWait& wait, bool passed) {
    {
        std::lock_guard lock(wait.mutex);
        // The first outcome stands; a later call cannot change what the sleeper reads.
        if (!wait.outcome) wait.outcome = passed;
    }
    wait.wake.notify_all();
}

}  // namespace

}  // namespace detail

VirtualLoop::VirtualLoop(std::uint64_t startEpochMs)
    : parking_(std::make_shared<detail::ParkingGate>()), startEpochMs_(startEpochMs), thread_(std::this_thread::get_id()) {
    parking_->loop = this;
}

VirtualLoop::~VirtualLoop() {
    closeTasks();
    {
        // Taking the gate waits out a thread that is inside enterParked() or leaveParked(). Once
        // the pointer is null no sleeper can join, so the swap below collects every wait that
        // remains.
        std::lock_guard gate(parking_->mutex);
        parking_->loop = nullptr;
    }
    std::vector<std::shared_ptr<detail::ParkedWait>> parked;
    {
        std::lock_guard lock(mutex_);
        parked.swap(parked_);
    }
    for (const auto& wait : parked) detail::endWait(*wait, false);
    dropQueued();
}

std::uint64_t VirtualLoop::nowMs() const {
    std::lock_guard lock(mutex_);
    // With the default start and 90 s of virtual time this gives 1'700'000'090'000.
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
        // The count is unsigned: going below zero would wrap to a huge value and working() would
        // hold time still.
        if (external_ > 0) --external_;
    }
    wake_.notify_all();
}

// Queues the job and drops the unit under one lock. Were the unit dropped first, the loop could
// see no work and no due job, and move time past the result.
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

std::size_t VirtualLoop::parkedThreads() const {
    std::lock_guard lock(mutex_);
    return parked_.size();
}

std::size_t VirtualLoop::queuedJobs() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool VirtualLoop::runOneDue() {
    std::optional<Job> job;
    {
        std::lock_guard lock(mutex_);
        // The job is taken out under the lock but run after it is released, so it can post or read
        // the clock without deadlock.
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

// With two units and one parked thread, 2 > 1 holds time still; once the second thread parks, 2 >
// 2 is false and time may move.
bool VirtualLoop::working() const noexcept {
    // Each parked thread stands for one outstanding unit; any unit beyond them is working.
    return external_ > parked_.size();
}

bool VirtualLoop::waitForRealWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::duration& budget) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const bool ended = wake_.wait_for(lock, budget, [&] { return queue_.hasDue(now_) || !working(); });
    // Carries the remainder to the caller's next wait: 10 s less a 3 s wait leaves 7 s.
    budget = std::max(Clock::duration::zero(), budget - (Clock::now() - start));
    return ended;
}

bool VirtualLoop::advance(Duration by, std::chrono::milliseconds realTimeout) {
    std::chrono::steady_clock::duration waitBudget = realTimeout;
    LoopTime target;
    {
        std::lock_guard lock(mutex_);
        target = detail::dueAfter(now_, by);
    }
    for (;;) {
        if (runOneDue()) continue;
        std::unique_lock lock(mutex_);
        if (queue_.hasDue(now_)) continue;  // posted by another thread just now
        // Tested after due jobs but before working(), so jobs due exactly at the target run, while
        // work still outstanding there is not waited for.
        if (now_ >= target) return true;
        if (working()) {
            if (!waitForRealWork(lock, waitBudget)) return false;
            continue;
        }
        const auto next = queue_.nextDue();
        // From 0 with a target of 50 ms and jobs due at 20 and 80, time stops at 20, then at 50.
        now_ = !next || *next > target ? target : *next;
    }
}

bool VirtualLoop::runUntil(const std::function<bool()>& done, Duration virtualLimit,
                           std::chrono::milliseconds realTimeout) {
    std::chrono::steady_clock::duration waitBudget = realTimeout;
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
        if (working()) {
            if (!waitForRealWork(lock, waitBudget)) return false;
            continue;  // done() may hold now
        }
        const auto next = queue_.nextDue();
        // A job due exactly at the limit still runs. Unlike advance(), giving up does not move the
        // clock to the limit.
        if (!next || *next > limit) return false;
        now_ = *next;
    }
}

bool VirtualLoop::sleepOffLoop(Duration delay, std::stop_token stop) { return park(parking_, delay, std::move(stop)); }

OffLoopSleeper VirtualLoop::offLoopSleeper() const {
    return [gate = parking_](Duration delay, std::stop_token stop) { return park(gate, delay, std::move(stop)); };
}

bool VirtualLoop::park(const std::shared_ptr<detail::ParkingGate>& gate, Duration delay, std::stop_token stop) {
    auto wait = std::make_shared<detail::ParkedWait>();
    {
        // Held until the wait is registered, so the destructor cannot clear the loop pointer
        // between the test and enterParked().
        std::lock_guard lock(gate->mutex);
        if (!gate->loop) return false;
        if (gate->loop->isLoopThread()) {
            throw std::logic_error("VirtualLoop::sleepOffLoop: on the loop thread, where time could never move");
        }
        if (delay <= Duration::zero()) return true;
        if (stop.stop_requested()) return false;
        gate->loop->enterParked(wait, delay);
    }
    {
        std::unique_lock lock(wait->mutex);
        wait->wake.wait(lock, stop, [&] { return wait->outcome.has_value(); });
        // An outcome already set wins over a stop request that arrives with it.
        if (wait->outcome) return *wait->outcome;
    }
    // Stopped: leave, unless the loop has let the wait go meanwhile.
    std::lock_guard lock(gate->mutex);
    if (gate->loop) gate->loop->leaveParked(wait);
    return false;
}

void VirtualLoop::enterParked(const std::shared_ptr<detail::ParkedWait>& wait, Duration delay) {
    {
        std::lock_guard lock(mutex_);
        wait->release = queue_.push(detail::dueAfter(now_, delay), [this, wait] { releaseParked(wait); });
        parked_.push_back(wait);
    }
    // One more parked thread can make working() false, which a loop blocked in waitForRealWork()
    // has to test again.
    wake_.notify_all();
}

// Takes the release job back too, or runUntil() could move time to a wake-up that nobody awaits. A
// wait that has already been released is no longer listed, and nothing happens.
void VirtualLoop::leaveParked(const std::shared_ptr<detail::ParkedWait>& wait) {
    std::optional<Job> release;  // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find(parked_.begin(), parked_.end(), wait);
        if (found == parked_.end()) return;
        parked_.erase(found);
        release = queue_.take(wait->release);
    }
    wake_.notify_all();
}

void VirtualLoop::releaseParked(const std::shared_ptr<detail::ParkedWait>& wait) {
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find(parked_.begin(), parked_.end(), wait);
        if (found == parked_.end()) return;
        // Unlisted before it is woken: its unit counts as working again at once, so time holds
        // still while the thread carries on.
        parked_.erase(found);
    }
    detail::endWait(*wait, true);
}

}  // namespace kestrovan
