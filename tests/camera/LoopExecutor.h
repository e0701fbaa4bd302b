#pragma once
// A serial executor over a test's loop, so that a camera engine's queue runs in virtual time
// on the test's thread.

#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/platform/runtime/SerialExecutor.h"

namespace kestrovan::camera_testing {

/// Runs the posted jobs as jobs of `loop` (which must outlive every post).
class LoopExecutor final : public SerialExecutor {
public:
    explicit LoopExecutor(MainLoop& loop) : loop_(loop) {}

    void post(Job job) override { loop_.post(std::move(job)); }
    void postAfter(Duration delay, Job job) override { loop_.postDelayed(delay, std::move(job)); }
    bool isCurrent() const override { return loop_.isLoopThread(); }

private:
    MainLoop& loop_;
};

}  // namespace kestrovan::camera_testing
