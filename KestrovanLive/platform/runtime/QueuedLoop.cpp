/*
 * Feeds one job queue from any thread under a single lock and wakes the waiting loop once that
 * lock is free again.
 */
#include "KestrovanLive/platform/runtime/QueuedLoop.h"

#include <optional>
#include <vector>

namespace kestrovan::detail {

void QueuedLoop::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push(nowLocked(), std::move(job));
    }
    wake_.notify_all();
}

TimerId QueuedLoop::postDelayed(Duration delay, Job job) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = queue_.push(dueAfter(nowLocked(), delay), std::move(job));
    }
    wake_.notify_all();
    return id;
}

bool QueuedLoop::cancel(TimerId id) {
    std::optional<Job> withdrawn;
    {
        std::lock_guard lock(mutex_);
        withdrawn = queue_.take(id);
    }
    return withdrawn.has_value();  // the job is destroyed here, outside the lock
}

void QueuedLoop::dropQueued() noexcept {
    // Declared before the lock's scope so the jobs die after unlocking; a capture's destructor
    // that posts or cancels would otherwise lock `mutex_` a second time.
    std::vector<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = queue_.takeAll();
    }
}

}  // namespace kestrovan::detail
