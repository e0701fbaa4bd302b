/*
 * Runs posted jobs one by one on a dedicated thread. Callers push jobs with a due time into a
 * state block shared with that thread, which sleeps until the earliest is due, runs it unlocked
 * and looks again. Destruction sets `stopping`, after which posts are discarded and the thread
 * leaves its loop.
 */
#include "KestrovanLive/platform/runtime/SerialQueue.h"

#include "KestrovanLive/platform/runtime/JobQueue.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kestrovan {

namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    detail::JobQueue jobs;
    bool stopping = false;
    const SteadyClock::time_point origin = SteadyClock::now();

    LoopTime now() const { return LoopTime(SteadyClock::now() - origin); }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    // Cut to 15 because Linux refuses a longer thread name instead of shortening it:
    // `camera-engine-front` becomes `camera-engine-f`.
    thread_ = std::thread(&SerialQueue::run, state_, label_.substr(0, 15));
}

SerialQueue::~SerialQueue() {
    std::vector<Job> dropped;
    {
        std::lock_guard lock(state_->mutex);
        // Set under the same lock that empties the queue, so no post can slip a job in afterwards.
        state_->stopping = true;
        dropped = state_->jobs.takeAll();
    }
    state_->wake.notify_all();
    // A thread cannot join itself; once detached, `run()` still has its own reference to the
    // state.
    if (isCurrent()) {
        thread_.detach();  // the job that destroys the queue returns to a thread that then ends
    } else {
        thread_.join();
    }
    // `dropped` is destroyed here, outside the lock: a job's captures may do anything.
}

void SerialQueue::post(Job job) { postAfter(Duration::zero(), std::move(job)); }

void SerialQueue::postAfter(Duration delay, Job job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;  // `job` is destroyed outside the lock
        state_->jobs.push(detail::dueAfter(state_->now(), delay), std::move(job));
    }
    state_->wake.notify_all();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::run(std::shared_ptr<State> state, std::string threadName) {
    ::pthread_setname_np(::pthread_self(), threadName.c_str());
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->stopping) return;
        const LoopTime now = state->now();
        if (std::optional<Job> job = state->jobs.popDue(now)) {
            lock.unlock();
            (*job)();
            job.reset();  // its captures go before the lock is taken again
            lock.lock();
            continue;
        }
        // A post or a stop cuts the wait short and the loop recomputes it: during a 500 ms wait, a
        // new job due in 20 ms brings the next wait down to about 20 ms.
        if (const auto next = state->jobs.nextDue()) {
            state->wake.wait_for(lock, *next - now);
        } else {
            state->wake.wait(lock);
        }
    }
}

}  // namespace kestrovan
