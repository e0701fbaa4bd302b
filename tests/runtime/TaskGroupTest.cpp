// TaskGroup: the race of children, cancellation through the owner, join, and a group
// destroyed while its children run.

#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskGroup.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace kestrovan {
namespace {

using namespace test;

/// A wait that ignores cancellation, as a foreign awaitable might.
struct Uncancellable {
    Duration delay;
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        // This timer is the only thing that resumes the coroutine, and nothing is registered for
        // cancellation, so a cancelled task stays suspended for the whole delay. The frame must
        // still exist when the timer fires, which is why the owner has to join the group.
        detail::contextOf(h).loop->postDelayed(delay, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

/// A child that reports its end or its cancellation; with `stubborn` it waits out its
/// time after a cancellation.
Task<int> child(Trace& trace, std::string name, Duration delay, int value, bool stubborn = false) {
    MainLoop& loop = co_await currentLoop();
    // Fixed before the sleep, so that the time left can be worked out after a cancellation.
    const LoopTime end = loop.steadyNow() + delay;
    try {
        co_await sleepFor(delay);
    } catch (const Cancelled&) {
        trace.add(name + " cancelled");
        if (!stubborn) throw;
    }
    // After a full sleep nothing is left and this is skipped. A stubborn child with 4 s cancelled
    // at 1 s has 3 s to go; it cannot use sleepFor() for them, because a cancelled task's next
    // wait would throw Cancelled again.
    if (loop.steadyNow() < end) co_await Uncancellable{end - loop.steadyNow()};
    trace.add(name + " ends");
    co_return value;
}

TEST(TaskGroup, FirstResultIsTakenTheOthersAreCancelledAndJoinWaitsForAll) {
    VirtualLoop loop;
    Trace trace(loop);
    auto owner = [&]() -> Task<int> {
        auto group = co_await TaskGroup<int>::open();
        group.add(child(trace, "slow", 5s, 1));
        group.add(child(trace, "fast", 1s, 2));
        group.add(child(trace, "medium", 3s, 3));
        const std::optional<int> first = co_await group.next();
        trace.add("first " + std::to_string(first.value_or(-1)));
        // The two sleepers write their cancellation in the order they were added, and join()
        // returns only after both, still at 1000 ms: cancelling a sleep does not wait for its
        // timer.
        group.cancelAll();
        co_await group.join();
        trace.add("joined");
        co_return *first;
    };
    EXPECT_EQ(runTask(loop, owner), 2);
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"fast ends@1000", "first 2@1000", "slow cancelled@1000",
                                                        "medium cancelled@1000", "joined@1000"}));
}

TEST(TaskGroup, NextGivesResultsInTheOrderTheChildrenEndedThenNone) {
    VirtualLoop loop;
    Trace trace(loop);
    auto owner = [&]() -> Task<std::vector<int>> {
        auto group = co_await TaskGroup<int>::open();
        group.add(child(trace, "c", 3s, 3));
        group.add(child(trace, "a", 1s, 1));
        group.add(child(trace, "b", 2s, 2));
        co_await sleepFor(10s);  // all have ended: their results wait
        // Results are kept in the order the children ended, 1, 2, 3, and not in the order they
        // were added. An empty optional then says that no child is running and no result is left,
        // which ends the loop.
        std::vector<int> results;
        while (auto next = co_await group.next()) results.push_back(*next);
        co_return results;
    };
    EXPECT_EQ(runTask(loop, owner), (std::vector<int>{1, 2, 3}));
}

TEST(TaskGroup, NextRethrowsTheErrorOfTheFirstChildToEnd) {
    VirtualLoop loop;
    Trace trace(loop);
    auto owner = [&]() -> Task<std::string> {
        auto group = co_await TaskGroup<int>::open();
        group.add(child(trace, "slow", 5s, 1));
        group.add([]() -> Task<int> {
            co_await sleepFor(1s);
            throw std::runtime_error("network_error");
        });
        std::string seen;
        try {
            co_await group.next();
        } catch (const std::runtime_error& error) {
            // The message is stored because co_await is not allowed inside a catch handler; the
            // join has to come after it.
            seen = error.what();
        }
        group.cancelAll();
        // The slow child ends with Cancelled, and join() must not pass that on, or the owner would
        // end with it instead of returning seen.
        co_await group.join();
        co_return seen;
    };
    EXPECT_EQ(runTask(loop, owner), "network_error");
}

TEST(TaskGroup, JoinWaitsForAChildThatDoesNotEndOnCancellation) {
    VirtualLoop loop;
    Trace trace(loop);
    auto owner = [&]() -> Task<> {
        auto group = co_await TaskGroup<int>::open();
        group.add(child(trace, "stubborn", 4s, 1, true));
        group.add(child(trace, "fast", 1s, 2));
        // The result at 1000 ms leaves the stubborn child running. It notes the cancellation at
        // once but ends only at 4000 ms, and join() may not return before that.
        co_await group.next();
        group.cancelAll();
        co_await group.join();
        trace.add("joined");
    };
    runTask(loop, owner);
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"fast ends@1000", "stubborn cancelled@1000",
                                                        "stubborn ends@4000", "joined@4000"}));
}

TEST(TaskGroup, NextWithoutChildrenGivesNoneAndJoinReturnsAtOnce) {
    VirtualLoop loop;
    auto owner = []() -> Task<bool> {
        auto group = co_await TaskGroup<int>::open();
        // With no children there is nothing to wait for, so next() must answer with an empty
        // optional instead of suspending forever.
        const bool none = !(co_await group.next()).has_value();
        co_await group.join();
        co_return none;
    };
    EXPECT_TRUE(runTask(loop, owner));
    EXPECT_EQ(elapsedMs(loop), 0);
}

TEST(TaskGroup, ChildrenAddedToACancelledGroupStartCancelled) {
    VirtualLoop loop;
    Trace trace(loop);
    auto owner = [&]() -> Task<> {
        auto group = co_await TaskGroup<int>::open();
        group.cancelAll();
        EXPECT_TRUE(group.isCancelled());
        // The child's body does start: the event comes from its own handler, so currentLoop()
        // passes and the first sleep throws at once, at 0 ms.
        group.add(child(trace, "late", 1s, 1));
        co_await group.join();
    };
    runTask(loop, owner);
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"late cancelled@0"}));
}

TEST(TaskGroup, DestroyedWithRunningChildrenCancelsAndDestroysThemAtOnce) {
    VirtualLoop loop;
    Trace trace(loop);
    LiveCounter frames;
    auto sleeper = [&](std::string name) -> Task<int> {
        LiveCounter::Guard guard(frames);
        co_await sleepFor(10s);
        trace.add(name + " after sleep");  // never
        co_return 0;
    };
    auto owner = [&]() -> Task<> {
        auto group = co_await TaskGroup<int>::open();
        group.add(sleeper("a"));
        group.add(sleeper("b"));
        co_await sleepFor(1s);
        EXPECT_EQ(frames.live(), 2);
        EXPECT_EQ(group.runningCount(), 2u);
        // Unwinding destroys the group, which must destroy both suspended children on the spot,
        // since nobody is left to wait for them.
        throw std::runtime_error("flow error");  // leaves the group without join
    };
    EXPECT_THROW(runTask(loop, owner), std::runtime_error);
    EXPECT_EQ(frames.live(), 0);
    EXPECT_EQ(loop.queuedJobs(), 0u);  // their timers are withdrawn
    // Goes past the children's 10 s due time: a timer left behind would resume a destroyed frame
    // here.
    loop.advance(20s);
    EXPECT_TRUE(trace.events().empty());
}

// The session task of the liveness controller: a flow raced against a 90 s watchdog.
struct Session {
    static constexpr Duration kFlowTimeout = 90s;

    /// The flow: ticks of 60 ms for `flowLength`, then a last pause, then the verdict.
    Task<bool> flow(Duration flowLength, Duration lastPause) {
        const LoopTime end = loop.steadyNow() + flowLength;
        // The end is tested only between ticks, so the flow runs on to a whole tick. With 5 s it
        // takes 84 ticks, 5040 ms, and a last pause of 300 ms puts the verdict at 5340 ms.
        while (loop.steadyNow() < end) {
            co_await sleepFor(60ms);
            ++ticks;
        }
        co_await sleepFor(lastPause);
        deliver("verdict");
        co_return true;
    }

    /// The flow child: the flow to its end (a cancelled flow ends at its next wait), then true.
    Task<bool> flowChild(Duration flowLength, Duration lastPause) {
        // The flow's own result is ignored: true from this child means that the flow is over,
        // false from the watchdog that time ran out. Swallowing Cancelled makes both children end
        // with a value, so next() has no exception to rethrow from them.
        try {
            co_await flow(flowLength, lastPause);
        } catch (const Cancelled&) {
        }
        co_return true;
    }

    static Task<bool> watchdog() {
        try {
            co_await sleepFor(kFlowTimeout);
        } catch (const Cancelled&) {
        }
        co_return false;
    }

    Task<> flowWithWatchdog(Duration flowLength, Duration lastPause) {
        auto group = co_await TaskGroup<bool>::open();
        group.add(flowChild(flowLength, lastPause));
        group.add(watchdog());
        const std::optional<bool> first = co_await group.next();
        group.cancelAll();
        // False alone does not prove a timeout, because a cancelled watchdog returns it too.
        // isCancelled() asks about this task, not the group, so the cancelAll() above does not
        // affect it, while a session ended from outside stays without a result. An empty optional
        // is not equal to false either.
        if (first == false && !(co_await isCancelled())) {
            trace.add("flow_timeout");
            deliver("timeout");
        }
        // Waits for the losing child as well, so the flow can neither tick nor deliver after "task
        // ends".
        co_await group.join();
        trace.add("task ends");
    }

    void deliver(const std::string& result) {
        trace.add("deliver " + result);
        // The first result is kept, but the trace records each call, so a second delivery would
        // still fail the event checks.
        if (!delivered) delivered = result;
    }

    // Declared before trace, which is initialised with a reference to it.
    VirtualLoop loop;
    Trace trace{loop};
    int ticks = 0;
    std::optional<std::string> delivered;
};

TEST(SessionRace, AFlowThatEndsInTimeIsNotTimedOut) {
    Session session;
    auto task = spawn(session.loop, session.flowWithWatchdog(5s, 300ms));
    // Runs well past 90 s, so a watchdog that survived the end of the flow would show in the
    // events.
    session.loop.advance(200s);
    EXPECT_TRUE(task.done());
    EXPECT_EQ(session.delivered, "verdict");
    EXPECT_EQ(session.trace.events(), (std::vector<std::string>{"deliver verdict@5340", "task ends@5340"}));
}

TEST(SessionRace, AFlowThatNeverEndsIsTimedOutAt90Seconds) {
    Session session;
    auto task = spawn(session.loop, session.flowWithWatchdog(1000s, 0ms));
    session.loop.advance(90s);
    EXPECT_TRUE(task.done());
    // 90 s is exactly 1500 ticks of 60 ms, so a tick falls due at the same instant as the
    // watchdog. The count is therefore read here instead of being fixed, and must not grow
    // afterwards.
    const int ticksAtTimeout = session.ticks;
    session.loop.advance(10s);
    EXPECT_EQ(session.ticks, ticksAtTimeout);  // the flow ended at its next wait
    EXPECT_EQ(session.delivered, "timeout");
    EXPECT_EQ(session.trace.events(),
              (std::vector<std::string>{"flow_timeout@90000", "deliver timeout@90000", "task ends@90000"}));
}

TEST(SessionRace, EndDuringAPauseGivesNoResultEvenJustBeforeTheTimeout) {
    // The second value is 10 ms short of the watchdog. Advancing a further 200 s then passes both
    // the 90 s timeout and the 100 s pause, so either one would show if it were still alive.
    for (const Duration endAt : {Duration(10s), Duration(89'990ms)}) {
        SCOPED_TRACE(endAt.count());
        Session session;
        auto task = spawn(session.loop, session.flowWithWatchdog(0s, 100s));  // one long pause
        session.loop.advance(endAt);
        task.cancel();  // end()
        session.loop.runReady();
        EXPECT_TRUE(task.done());
        session.loop.advance(200s);
        EXPECT_FALSE(session.delivered.has_value());
        EXPECT_EQ(session.trace.events(),
                  (std::vector<std::string>{"task ends@" + std::to_string(endAt / 1ms)}));
    }
}

TEST(SessionRace, WatchdogFiringDuringTheLastPauseWinsOverTheVerdict) {
    Session session;
    // The ticks stop after 1484 of them, at 89040 ms, and the pause would last until 91040 ms, so
    // the watchdog fires inside it. Cancelling the pause is what keeps the verdict from being
    // delivered second.
    auto task = spawn(session.loop, session.flowWithWatchdog(89s, 2s));  // the verdict would come at 91 s
    session.loop.advance(200s);
    EXPECT_TRUE(task.done());
    EXPECT_EQ(session.delivered, "timeout");
    EXPECT_EQ(session.trace.events(),
              (std::vector<std::string>{"flow_timeout@90000", "deliver timeout@90000", "task ends@90000"}));
}

}  // namespace
}  // namespace kestrovan
