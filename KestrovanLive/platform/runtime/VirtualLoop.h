#pragma once
// VirtualLoop: a MainLoop in virtual time, for tests. Time moves only when the test moves
// it, so a 90 s session runs in milliseconds.

#include "KestrovanLive/platform/runtime/QueuedLoop.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kestrovan {

/// A loop whose clocks stand still until the test runs it. Its thread is the thread that
/// creates it; jobs run only inside runReady(), advance() and runUntil() on that thread.
/// Other threads may post at any time (their jobs are due at the virtual time of posting).
class VirtualLoop final : public detail::QueuedLoop {
public:
    /// 2023-11-14T22:13:20Z.
    static constexpr std::uint64_t kDefaultStartEpochMs = 1'700'000'000'000;

    /// A loop whose wall clock starts at `startEpochMs` (milliseconds since the Unix epoch)
    /// and whose monotonic clock starts at zero.
    explicit VirtualLoop(std::uint64_t startEpochMs = kDefaultStartEpochMs);
    ~VirtualLoop() override;

    std::uint64_t nowMs() const override;
    LoopTime steadyNow() const override;
    bool isLoopThread() const override;
    void beginExternalWork() noexcept override;
    void endExternalWork() noexcept override;
    void postExternalResult(Job job) override;

    /// Runs every job due now, including jobs they queue for now; the number run. Time
    /// stands still.
    std::size_t runReady();

    /// Moves time forward by `by` (negative counts as zero), running every job that comes
    /// due on the way in due order, with the clocks set to each job's due time. Does not
    /// wait for external work.
    void advance(Duration by);

    /// Runs the loop until `done()` holds (checked before each job); whether it held.
    /// When no job is due: while external work is outstanding it waits in real time for
    /// other threads' results (at most `realTimeout` in all), otherwise it moves time to
    /// the next delayed job, but not beyond `virtualLimit` from the call. Gives false when
    /// nothing more can happen within the limits. Time is left at the last job run.
    bool runUntil(const std::function<bool()>& done, Duration virtualLimit = std::chrono::hours(1),
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

    /// Virtual time since the loop started.
    Duration elapsed() const;

    /// Units of external work outstanding.
    std::size_t externalWork() const;

    /// Jobs queued (due or not).
    std::size_t queuedJobs() const;

private:
    bool runOneDue();
    LoopTime nowLocked() const override { return now_; }

    LoopTime now_{};
    std::size_t external_ = 0;
    const std::uint64_t startEpochMs_;
    const std::thread::id thread_;
};

/// Spawns `source` on `loop`, runs the loop until the task ends (runUntil with the given
/// limits) and gives its value or rethrows its error; std::runtime_error when it has not
/// ended within the limits (the task is then cancelled and left to the loop).
template <class B>
    requires detail::TaskSource<B>
detail::SourceValueT<B> runTask(VirtualLoop& loop, B&& source, Duration virtualLimit = std::chrono::hours(1),
                                std::chrono::milliseconds realTimeout = std::chrono::seconds(10)) {
    auto handle = spawn(loop, std::forward<B>(source));
    if (!loop.runUntil([&] { return handle.done(); }, virtualLimit, realTimeout)) {
        handle.cancel();
        throw std::runtime_error("runTask: the task did not end within the limits");
    }
    return handle.result();
}

}  // namespace kestrovan
