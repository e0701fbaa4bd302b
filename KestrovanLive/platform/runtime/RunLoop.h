#pragma once
// RunLoop: a MainLoop in real time for hosts without a UI toolkit.

#include "KestrovanLive/platform/runtime/QueuedLoop.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrovan {

/// A loop on the thread that creates it, driven by `run()` or `runUntil()` on that thread.
/// Wall-clock time comes from the system clock, delays from the steady clock.
class RunLoop final : public detail::QueuedLoop {
public:
    RunLoop();
    ~RunLoop() override;

    std::uint64_t nowMs() const override;
    LoopTime steadyNow() const override;
    bool isLoopThread() const override;

    /// Runs jobs as they come due until `quit()`. Loop thread only (std::logic_error otherwise).
    void run();

    /// Makes `run()` return after its current job; a quit() before run() makes the next
    /// run() return at once. Any thread.
    void quit();

    /// Runs jobs until `done()` holds (checked before each job) or `timeout` of real time
    /// has passed; whether `done()` held. Ignores quit(). Loop thread only.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    /// Waits until a job is due (and runs it), `deadline` passes or, with `honourQuit`,
    /// quit() is called; whether a job ran.
    bool runNext(std::chrono::steady_clock::time_point deadline, bool honourQuit);
    LoopTime now() const noexcept;
    LoopTime nowLocked() const override { return now(); }
    void requireLoopThread(const char* what) const;

    bool quit_ = false;
    const std::thread::id thread_;
    const std::chrono::steady_clock::time_point origin_;
};

}  // namespace kestrovan
