#pragma once
// VirtualLoop: a MainLoop in virtual time, for tests. Time moves only when the test moves
// it, so a 90 s session runs in milliseconds.

#include "KestrovanLive/platform/runtime/QueuedLoop.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

namespace kestrovan {

namespace detail {
struct ParkedWait;
struct ParkingGate;
}  // namespace detail

/// Waits `delay` of a loop's time on a thread other than the loop's, or until `stop` is
/// requested; true when the delay passed (see `VirtualLoop::sleepOffLoop`).
using OffLoopSleeper = std::function<bool(Duration delay, std::stop_token stop)>;

/// A loop whose clocks stand still until the test runs it. Its thread is the thread that
/// creates it; jobs run only inside runReady(), advance() and runUntil() on that thread.
/// Other threads may post at any time (their jobs are due at the virtual time of posting).
///
/// Time is hermetic: while external work (`beginExternalWork`) is being done in real time,
/// advance() and runUntil() hold time still and wait for it, so a result from another
/// thread always lands at the same virtual time however fast the machine is. A thread that
/// has to wait as part of such work (a test service's injected delay) waits in virtual time
/// with `sleepOffLoop`; the loop takes each thread parked there to stand for one
/// outstanding unit, and moves time on when every outstanding unit may be parked. The loop
/// cannot tell which unit a parked thread serves: the work has to stay outstanding while
/// its thread is parked (HttpSession keeps a transfer counted until it really ends), or
/// the parked thread would let time move while another unit is still being worked on.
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
    bool simulatesTime() const noexcept override { return true; }
    void beginExternalWork() noexcept override;
    void endExternalWork() noexcept override;
    void postExternalResult(Job job) override;

    /// Runs every job due now, including jobs they queue for now; the number run. Time
    /// stands still.
    std::size_t runReady();

    /// Moves time forward by `by` (negative counts as zero), running every job that comes
    /// due on the way in due order, with the clocks set to each job's due time. Before each
    /// move of time it waits, as runUntil() does, while external work is being done in real
    /// time (at most `realTimeout` of waiting in all; the time the loop's own jobs take does
    /// not count). False when that wait ran out; time is then left at the last job run.
    bool advance(Duration by, std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

    /// Runs the loop until `done()` holds (checked before each job); whether it held.
    /// When no job is due: while more units of external work are outstanding than threads
    /// are parked in sleepOffLoop(), some unit is being done in real time, and it waits for
    /// other threads' results or parks (at most `realTimeout` of waiting in all, however
    /// long the loop's own jobs take: a slow machine only makes them slower); otherwise it moves
    /// time to the next delayed job, but not beyond `virtualLimit` from the call. Gives
    /// false when nothing more can happen within the limits. Time is left at the last job run.
    bool runUntil(const std::function<bool()>& done, Duration virtualLimit = std::chrono::hours(1),
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(10));

    /// Blocks the calling thread until `delay` of virtual time has passed: true (at once for
    /// a delay of zero or less). Ends early, with false, when `stop` is requested or the loop
    /// is destroyed. While it waits the thread is parked: it stands for one unit of external
    /// work and does not hold time still. Any thread but the loop's (std::logic_error there:
    /// time could never move).
    bool sleepOffLoop(Duration delay, std::stop_token stop = {});

    /// sleepOffLoop() as a callable that may be kept, and called from any thread, after the
    /// loop is gone: it then returns false at once. For a test service's injected delays.
    OffLoopSleeper offLoopSleeper() const;

    /// Virtual time since the loop started.
    Duration elapsed() const;

    /// Units of external work outstanding.
    std::size_t externalWork() const;

    /// Threads parked in sleepOffLoop().
    std::size_t parkedThreads() const;

    /// Jobs queued (due or not).
    std::size_t queuedJobs() const;

private:
    static bool park(const std::shared_ptr<detail::ParkingGate>& gate, Duration delay, std::stop_token stop);
    void enterParked(const std::shared_ptr<detail::ParkedWait>& wait, Duration delay);
    void leaveParked(const std::shared_ptr<detail::ParkedWait>& wait);
    void releaseParked(const std::shared_ptr<detail::ParkedWait>& wait);
    /// Whether some outstanding unit of external work is being done in real time. Called
    /// with `mutex_` held.
    bool working() const noexcept;
    /// Waits while no job is due and external work is being done in real time, at most
    /// `budget`, which the wait uses up; false when the budget ran out first. Called with
    /// `mutex_` held.
    bool waitForRealWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::duration& budget);
    bool runOneDue();
    LoopTime nowLocked() const override { return now_; }

    LoopTime now_{};
    std::size_t external_ = 0;
    std::vector<std::shared_ptr<detail::ParkedWait>> parked_;  // guarded by mutex_
    const std::shared_ptr<detail::ParkingGate> parking_;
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
