#pragma once
// Internal: the part RunLoop and VirtualLoop share, a job queue behind one lock.

#include "KestrovanLive/platform/runtime/JobQueue.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <condition_variable>
#include <mutex>

namespace kestrovan::detail {

/// A MainLoop whose jobs wait in a JobQueue guarded by `mutex_`; `wake_` is notified after
/// every post. The derived loop says what "now" is and runs the jobs.
class QueuedLoop : public MainLoop {
public:
    void post(Job job) override;
    TimerId postDelayed(Duration delay, Job job) override;
    bool cancel(TimerId id) override;

protected:
    QueuedLoop() = default;
    ~QueuedLoop() override = default;

    /// The loop's monotonic time; called with `mutex_` held.
    virtual LoopTime nowLocked() const = 0;

    /// Drops every queued job, destroying them outside the lock. For the destructors, after
    /// closeTasks().
    void dropQueued() noexcept;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    JobQueue queue_;
};

}  // namespace kestrovan::detail
