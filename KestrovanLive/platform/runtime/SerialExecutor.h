#pragma once
// Something that runs jobs one at a time, in order: a camera engine's queue.

#include "KestrovanLive/platform/runtime/MainLoop.h"

namespace kestrovan {

/// Runs the jobs posted to it one after another, never two at once, each after the ones
/// posted before it (delayed jobs when their delay has passed). `SerialQueue` runs them on
/// a thread of its own; a test may run them on its loop instead.
class SerialExecutor {
public:
    SerialExecutor() = default;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;
    virtual ~SerialExecutor() = default;

    /// Queues `job` behind every job already due. Any thread.
    virtual void post(Job job) = 0;
    /// Queues `job` to run once `delay` has passed on the executor's clock. Any thread.
    virtual void postAfter(Duration delay, Job job) = 0;
    /// Whether the calling thread is the one running this executor's jobs.
    virtual bool isCurrent() const = 0;
};

}  // namespace kestrovan
