#pragma once
// The event loop of the one thread (the host's main thread) on which every task runs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

namespace kestrovan {

namespace detail {
class RootTask;
struct LoopAccess;
struct LoopGate;
}  // namespace detail

/// A unit of work run on a loop's thread.
using Job = std::function<void()>;

/// The clock of a loop's monotonic time. Each loop has its own origin and reads the clock
/// with `MainLoop::steadyNow()`; a virtual-time loop moves it only when a test says so.
struct LoopClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<LoopClock>;
    static constexpr bool is_steady = true;
};

/// A span of loop time.
using Duration = LoopClock::duration;

/// An instant of a loop's monotonic time.
using LoopTime = LoopClock::time_point;

/// Seconds as a duration, for limits given in seconds: NaN and values below zero give zero,
/// values beyond the range of `Duration` give `Duration::max()`.
Duration durationFromSeconds(double seconds) noexcept;

/// Names a delayed job so that it can be withdrawn; the default value names none.
struct TimerId {
    std::uint64_t value = 0;

    explicit operator bool() const noexcept { return value != 0; }
    friend bool operator==(TimerId, TimerId) = default;
};

class MainLoop;

/// A reference to a loop that any thread may keep and use after the loop is gone:
/// every operation then does nothing and reports so.
class LoopRef {
public:
    LoopRef() = default;

    /// Queues `job` on the loop (as `MainLoop::post`); false when the loop is gone.
    bool post(Job job) const;

    /// Queues the result of one unit of external work and ends it
    /// (`MainLoop::postExternalResult`); false when the loop is gone.
    bool postExternalResult(Job job) const;

    /// Whether the calling thread is the loop's thread; false when the loop is gone.
    bool isLoopThread() const;

    /// Whether the loop is gone (or this reference names none).
    bool expired() const;

private:
    friend class MainLoop;
    explicit LoopRef(std::shared_ptr<detail::LoopGate> gate) : gate_(std::move(gate)) {}

    std::shared_ptr<detail::LoopGate> gate_;
};

/// An event loop for one thread. Jobs run one at a time on the loop's thread; jobs run in
/// order of due time, jobs with equal due times in the order they were queued (so `post`
/// is first in, first out). Implementations: `RunLoop` (a plain loop for hosts without a UI
/// toolkit), `VirtualLoop` (virtual time for tests) and, with the screens, a Qt event loop.
///
/// The loop also owns the tasks started on it (`spawn`, TaskHandle.h): destroying the loop
/// destroys the frames of tasks that have not ended; their pending waits are withdrawn and
/// no code after those waits runs. Destroy a loop on its own thread.
class MainLoop {
public:
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;
    virtual ~MainLoop();

    /// Queues `job` to run after every job already due. Any thread.
    virtual void post(Job job) = 0;

    /// Queues `job` to run once `delay` of loop time has passed (a negative delay counts as
    /// none; a delay beyond the clock's range is cut to the clock's end). Any thread.
    virtual TimerId postDelayed(Duration delay, Job job) = 0;

    /// Withdraws a delayed job that has not run; false when it has run, was withdrawn
    /// before or is unknown. Any thread.
    virtual bool cancel(TimerId id) = 0;

    /// Wall-clock time in milliseconds since the Unix epoch.
    virtual std::uint64_t nowMs() const = 0;

    /// Monotonic time, the base of every delay.
    virtual LoopTime steadyNow() const = 0;

    /// Whether the calling thread is the loop's thread.
    virtual bool isLoopThread() const = 0;

    /// Whether the loop's time is simulated (a test's virtual time) instead of the machine's.
    /// Work on other threads then cannot keep its own time limits: the awaiting side keeps
    /// them in loop time. False unless a loop says otherwise.
    virtual bool simulatesTime() const noexcept { return false; }

    /// Counts work whose result another thread will post to this loop (an HTTP transfer,
    /// a location fix). `VirtualLoop` holds virtual time still while such work is being
    /// done in real time. `begin` on the loop thread; `end` on any thread, after the
    /// result has been queued (or both at once: `postExternalResult`). The default does nothing.
    virtual void beginExternalWork() noexcept {}
    virtual void endExternalWork() noexcept {}

    /// Queues the result of one unit of external work and ends that unit, as one step:
    /// no one sees the work ended before the result is queued. Any thread.
    virtual void postExternalResult(Job job) {
        post(std::move(job));
        endExternalWork();
    }

    /// A reference for other threads.
    LoopRef ref() const { return LoopRef(gate_); }

    /// True once the loop has begun to shut down: `LoopRef`s no longer reach it and new
    /// tasks are destroyed instead of started.
    bool isClosing() const noexcept { return closing_; }

protected:
    MainLoop();

    /// Shuts the tasks down: closes every `LoopRef` and destroys the frames of the tasks
    /// still running. Each implementation calls this first in its destructor, while its
    /// queue still works, and then drops its queued jobs. Idempotent.
    void closeTasks() noexcept;

private:
    friend struct detail::LoopAccess;

    std::shared_ptr<detail::LoopGate> gate_;
    std::list<std::shared_ptr<detail::RootTask>> roots_;
    bool closing_ = false;
};

}  // namespace kestrovan
