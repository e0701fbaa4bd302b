#pragma once
// QtMainLoop: the MainLoop of a Qt application's thread, so that the controller and its
// session run inside the Qt event loop.

#include "KestrovanLive/platform/runtime/QueuedLoop.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

class QTimer;

namespace kestrovan {

/// A loop on the thread that creates it, which must run a Qt event loop (in a
/// QGuiApplication, its GUI thread). Jobs wait in the runtime's shared job queue; a Qt
/// timer on the thread runs them as they come due, so they interleave with Qt's own events.
/// A post from another thread wakes the Qt thread through a queued call. Wall-clock time
/// comes from the system clock, delays from the steady clock. Destroy it on its thread
/// after the objects that post to it.
class QtMainLoop final : public detail::QueuedLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    void post(Job job) override;
    TimerId postDelayed(Duration delay, Job job) override;

    std::uint64_t nowMs() const override;
    LoopTime steadyNow() const override;
    bool isLoopThread() const override;

private:
    LoopTime now() const noexcept;
    LoopTime nowLocked() const override { return now(); }
    /// Makes the Qt thread look at the queue again. Any thread.
    void wake();
    /// Arms the timer for the first job's due time. Loop thread.
    void rearm();
    /// Runs the jobs due when it starts, then re-arms. Loop thread.
    void pump();

    const std::thread::id thread_;
    const std::chrono::steady_clock::time_point origin_;
    /// Runs the pump; also the target of wakes from other threads.
    std::unique_ptr<QTimer> timer_;
    std::atomic<bool> wakeQueued_{false};
};

}  // namespace kestrovan
