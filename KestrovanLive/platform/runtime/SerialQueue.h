#pragma once
// A serial queue on a thread of its own.

#include "KestrovanLive/platform/runtime/SerialExecutor.h"

#include <memory>
#include <string>
#include <thread>

namespace kestrovan {

/// Runs its jobs on one thread of its own, in order, with delays on the steady clock. The
/// thread is named after `label` (Linux keeps the first 15 characters of a thread name).
///
/// Destroying the queue drops the jobs that have not run and waits for the running one to
/// end; from inside one of its own jobs it lets that job finish and the thread ends after it.
class SerialQueue final : public SerialExecutor {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    void post(Job job) override;
    void postAfter(Duration delay, Job job) override;
    bool isCurrent() const override;

    /// The label the queue was made with, in full.
    const std::string& label() const noexcept { return label_; }

private:
    struct State;

    static void run(std::shared_ptr<State> state, std::string threadName);

    std::string label_;
    /// Shared with the thread, so that the thread may outlive the queue by one job.
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace kestrovan
