// Task<T>: values, errors, sleeps in virtual time, and cancellation of a task and the
// tasks it awaits.

#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/Task.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kestrovan {
namespace {

using namespace test;

Task<int> valueAfter(Duration delay, int value) {
    co_await sleepFor(delay);
    co_return value;
}

// The co_await makes this a coroutine, so the throw does not leave the call itself. It is kept in
// the task and comes out where the task is awaited.
Task<int> failAfter(Duration delay) {
    co_await sleepFor(delay);
    throw std::runtime_error("service down");
}

// The children are lazy and awaited one after the other, so their delays add up: 10 ms + 20 ms =
// 30 ms, and 1 + 2 gives "3".
Task<std::string> nested() {
    const int a = co_await valueAfter(10ms, 1);
    const int b = co_await valueAfter(20ms, 2);
    co_return std::to_string(a + b);
}

TEST(Task, ValueAndErrorReachTheAwaiterThroughNestedTasks) {
    VirtualLoop loop;
    EXPECT_EQ(runTask(loop, nested()), "3");
    EXPECT_EQ(elapsedMs(loop), 30);

    auto caller = []() -> Task<std::string> {
        try {
            co_await failAfter(5ms);
        } catch (const std::runtime_error& error) {
            co_return error.what();
        }
        co_return "no error";
    };
    EXPECT_EQ(runTask(loop, caller), "service down");
    // With no catch in between, the task's error leaves runTask() as the original exception type.
    EXPECT_THROW(runTask(loop, failAfter(1ms)), std::runtime_error);
}

TEST(Task, VoidTaskRunsToItsEnd) {
    VirtualLoop loop;
    int steps = 0;
    auto body = [&]() -> Task<> {
        ++steps;
        co_await sleepFor(1s);
        ++steps;
    };
    runTask(loop, body);
    // One step comes before the suspension and one after, so 2 proves that the body was resumed
    // and not just started.
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(elapsedMs(loop), 1000);
}

TEST(Task, IsLazyUntilAwaitedOrSpawned) {
    VirtualLoop loop;
    bool ran = false;
    auto body = [&]() -> Task<> {
        ran = true;
        co_return;
    };
    {
        // The task is created and destroyed without being awaited or spawned. The check comes
        // after the block, so it also covers the destructor: dropping an unstarted task must not
        // run its body.
        Task<> never = body();
        loop.runReady();
    }
    EXPECT_FALSE(ran);
}

TEST(Task, SleepsMoveTheVirtualClockExactly) {
    struct Case {
        const char* name;
        Duration delay;
        long long expectedMs;
    };
    const Case cases[] = {
        {"zero", 0ms, 0},           {"negative", -5ms, 0}, {"tick", 60ms, 60},
        {"heal pause", 800ms, 800}, {"watchdog", 90s, 90'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A start of 1000 ms keeps the expected readings away from zero. The watchdog case, for
        // example, goes from 1000 to 91000, a difference of 90000, while the zero and negative
        // delays leave the clock at 1000.
        VirtualLoop loop(1'000);
        std::uint64_t before = 0, after = 0;
        auto body = [&]() -> Task<> {
            before = (co_await currentLoop()).nowMs();
            co_await sleepFor(c.delay);
            after = (co_await currentLoop()).nowMs();
        };
        runTask(loop, body);
        EXPECT_EQ(before, 1'000u);
        EXPECT_EQ(after - before, static_cast<std::uint64_t>(c.expectedMs));
    }
}

TEST(Task, SleepUntilWakesAtTheDeadline) {
    VirtualLoop loop;
    auto body = [&]() -> Task<long long> {
        // The deadline is 250 ms. After the 100 ms sleep the first sleepUntil() waits the
        // remaining 150 ms, and the second one, with a deadline 750 ms before the start, adds
        // nothing, so the total stays 250.
        const LoopTime deadline = loop.steadyNow() + 250ms;
        co_await sleepFor(100ms);
        co_await sleepUntil(deadline);
        co_await sleepUntil(deadline - 1s);  // passed already: one trip through the loop
        co_return elapsedMs(loop);
    };
    EXPECT_EQ(runTask(loop, body), 250);
}

TEST(Task, CancellationDuringASleepEndsItAtOnceAndNothingAfterItRuns) {
    VirtualLoop loop;
    Trace trace(loop);
    auto body = [&]() -> Task<> {
        trace.add("start");
        try {
            co_await sleepFor(90s);
            trace.add("after sleep");  // must never happen
        } catch (const Cancelled&) {
            trace.add("cancelled");
            // Without the rethrow the task would end normally and result() would not throw
            // Cancelled.
            throw;
        }
    };
    auto handle = spawn(loop, body);
    loop.advance(1500ms);
    handle.cancel();
    EXPECT_FALSE(handle.done());  // resumed from the loop, not inside cancel()
    loop.runReady();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), Cancelled);
    EXPECT_EQ(loop.queuedJobs(), 0u);  // the 90 s timer was withdrawn
    // Goes past 90 s, where the withdrawn timer would have fired, to show that nothing more is
    // traced.
    loop.advance(100s);
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"start@0", "cancelled@1500"}));
}

TEST(Task, WaitsEnteredAfterCancellationThrowAtOnce) {
    VirtualLoop loop;
    Trace trace(loop);
    int childRuns = 0;
    auto child = [&]() -> Task<int> {
        ++childRuns;
        co_return 1;
    };
    auto body = [&]() -> Task<> {
        co_await sleepFor(10ms);
        try {
            // This sleep runs from 10 ms to 10010 ms, so the cancel at 20 ms lands inside it.
            // Catching Cancelled does not clear the flag, which is why the waits below throw as
            // well.
            co_await sleepFor(10s);
        } catch (const Cancelled&) {
            trace.add("sleep");
        }
        // isCancelled() reports the flag without throwing, so a task can still look at its state
        // while it cleans up. checkCancelled() below is the throwing form.
        trace.add(co_await isCancelled() ? "flag set" : "flag clear");
        try {
            co_await sleepFor(1ms);
        } catch (const Cancelled&) {
            trace.add("second sleep");
        }
        try {
            // The await throws before the lazy child is started, so childRuns stays 0.
            co_await child();
        } catch (const Cancelled&) {
            trace.add("child not started");
        }
        // This throw is not caught, so it ends the task and is what result() reports.
        co_await checkCancelled();
        trace.add("unreachable");
    };
    auto handle = spawn(loop, body);
    loop.advance(20ms);
    handle.cancel();
    loop.runReady();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), Cancelled);
    EXPECT_EQ(childRuns, 0);
    EXPECT_EQ(trace.events(),
              (std::vector<std::string>{"sleep@20", "flag set@20", "second sleep@20", "child not started@20"}));
}

TEST(Task, CancellingTheTaskReachesTheTaskItAwaits) {
    VirtualLoop loop;
    Trace trace(loop);
    auto inner = [&]() -> Task<int> {
        try {
            // The handle belongs to the outermost task, but the cancellation arrives here, at the
            // innermost wait. Cancelled then unwinds through middle into outer, which gives the
            // order of the trace.
            co_await sleepFor(5s);
        } catch (const Cancelled&) {
            trace.add("inner cancelled");
            throw;
        }
        co_return 7;
    };
    auto middle = [&]() -> Task<int> {
        const int v = co_await inner();
        trace.add("middle resumed");  // never: the error passes through
        co_return v;
    };
    auto outer = [&]() -> Task<> {
        try {
            // The catch below swallows Cancelled, so this task ends normally. That is why the test
            // checks done() and does not expect result() to throw.
            co_await middle();
        } catch (const Cancelled&) {
            trace.add("outer sees Cancelled");
        }
    };
    auto handle = spawn(loop, outer);
    loop.advance(2s);
    handle.cancel();
    loop.runReady();
    EXPECT_TRUE(handle.done());
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"inner cancelled@2000", "outer sees Cancelled@2000"}));
}

TEST(Task, AnAwaitedTaskThatSwallowsCancellationGivesItsValueAndTheNextWaitThrows) {
    VirtualLoop loop;
    Trace trace(loop);
    auto stubborn = [&]() -> Task<int> {
        try {
            co_await sleepFor(5s);
        } catch (const Cancelled&) {
            co_return -1;  // a fallback value
        }
        co_return 1;
    };
    auto outer = [&]() -> Task<> {
        // The child was already running when the cancel came, so its fallback is delivered as an
        // ordinary value and this await does not throw. The flag stays set, and the 60 ms sleep
        // after it throws.
        const int v = co_await stubborn();
        trace.add("got " + std::to_string(v));
        co_await sleepFor(60ms);
        trace.add("unreachable");
    };
    auto handle = spawn(loop, outer);
    loop.advance(1s);
    handle.cancel();
    loop.runReady();
    EXPECT_THROW(handle.result(), Cancelled);
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"got -1@1000"}));
}

TEST(Task, AwaitingAnEmptyTaskOrATaskTwiceIsAnError) {
    VirtualLoop loop;
    // A default-constructed Task has no coroutine behind it, and awaiting it is reported as
    // logic_error.
    auto empty = []() -> Task<int> { co_return co_await Task<int>(); };
    EXPECT_THROW(runTask(loop, empty), std::logic_error);

    auto twice = []() -> Task<int> {
        Task<int> once = valueAfter(1ms, 4);
        // Awaiting consumes the task, unlike TaskHandle::value(), which can be read again. The
        // first await gives 4 and the second must throw instead of running the body anew.
        const int first = co_await std::move(once);
        EXPECT_EQ(first, 4);
        co_return co_await std::move(once);
    };
    EXPECT_THROW(runTask(loop, twice), std::logic_error);
}

TEST(Task, ResumesOnlyOnTheLoopThread) {
    VirtualLoop loop;
    bool onLoop = true;
    auto body = [&]() -> Task<> {
        for (int i = 0; i < 3; ++i) {
            co_await sleepFor(10ms);
            // The flag is combined with &&, so a single resumption on a wrong thread keeps it
            // false to the end.
            onLoop = onLoop && (co_await currentLoop()).isLoopThread();
        }
    };
    runTask(loop, body);
    EXPECT_TRUE(onLoop);
}

}  // namespace
}  // namespace kestrovan
