// Unstructured tasks: spawn(), TaskHandle::value() and cancellation that stops only the
// awaiter.

#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrovan {
namespace {

using namespace test;

// Both parameters are taken by value because the coroutine frame outlives the call. A reference to
// the temporary string built from a literal would dangle after the first suspension.
Task<std::string> answerAfter(Duration delay, std::string answer) {
    co_await sleepFor(delay);
    co_return answer;
}

TEST(TaskHandle, SpawnStartsFromTheLoopNotInline) {
    VirtualLoop loop;
    bool started = false;
    auto handle = spawn(loop, [&]() -> Task<int> {
        started = true;
        co_return 5;
    });
    // spawn() only queues the start, so the body has not run until the loop makes a pass.
    EXPECT_FALSE(started);
    loop.runReady();
    EXPECT_TRUE(started);
    EXPECT_TRUE(handle.done());
    EXPECT_EQ(handle.result(), 5);
}

TEST(TaskHandle, AwaitingAFinishedTaskGivesItsValueAtOnce) {
    VirtualLoop loop;
    auto request = spawn(loop, answerAfter(2s, "req-1"));
    // Three seconds cover the 2 s wait, so the task has already ended when the reader starts and
    // the reader measures 0 ms.
    loop.advance(3s);
    ASSERT_TRUE(request.done());
    auto reader = [&]() -> Task<long long> {
        const long long before = elapsedMs(loop);
        // Reading through value() must leave the stored string in place, or the second read would
        // not match.
        EXPECT_EQ(co_await request.value(), "req-1");
        EXPECT_EQ(co_await request.value(), "req-1");  // read again
        co_return elapsedMs(loop) - before;
    };
    EXPECT_EQ(runTask(loop, reader), 0);
}

TEST(TaskHandle, EveryAwaiterGetsTheValueWhenTheTaskEnds) {
    VirtualLoop loop;
    Trace trace(loop);
    auto request = spawn(loop, answerAfter(2s, "req-1"));
    // The closure is a named local because the coroutine reaches its captures through it, so it
    // must outlive both spawned tasks. The name is a by-value parameter and lives in each frame.
    auto reader = [&](std::string name) -> Task<> {
        trace.add(name + " " + co_await request.value());
    };
    auto a = spawn(loop, reader("a"));
    auto b = spawn(loop, reader("b"));
    loop.advance(5s);
    // The stamps are 2000, when the task ended, not 5000, where advance() stops. The readers
    // resume in the order they were spawned.
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"a req-1@2000", "b req-1@2000"}));
}

TEST(TaskHandle, AnErrorReachesEveryAwaiter) {
    VirtualLoop loop;
    auto failing = spawn(loop, []() -> Task<std::string> {
        co_await sleepFor(10ms);
        throw std::runtime_error("consent refused");
    });
    auto reader = [&]() -> Task<std::string> { co_return co_await failing.value(); };
    EXPECT_THROW(runTask(loop, reader), std::runtime_error);
    // Reading the error does not use it up: the reader's await has already thrown it once, and the
    // handle throws it again.
    EXPECT_THROW(failing.result(), std::runtime_error);
}

TEST(TaskHandle, CancellingTheAwaiterDoesNotCancelTheTask) {
    VirtualLoop loop;
    Trace trace(loop);
    auto request = spawn(loop, [&]() -> Task<std::string> {
        co_await sleepFor(10s);
        trace.add("request ends");
        co_return "req-1";
    });
    auto session = spawn(loop, [&]() -> Task<> {
        try {
            co_await request.value();
            trace.add("session got value");
        } catch (const Cancelled&) {
            trace.add("session cancelled");
            // The rethrow ends the session itself as cancelled; the catch is there to record the
            // moment.
            throw;
        }
    });
    // At 4 s the session is suspended in value() and the request still has 6 s to sleep.
    loop.advance(4s);
    session.cancel();
    loop.runReady();
    EXPECT_TRUE(session.done());
    EXPECT_FALSE(request.done());
    EXPECT_FALSE(request.isCancelled());
    // This moves the clock to 14 s, past the request's end. Its stamp of 10000 shows that the
    // session's cancellation did not shift it.
    loop.advance(10s);
    EXPECT_EQ(request.result(), "req-1");
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"session cancelled@4000", "request ends@10000"}));
}

TEST(TaskHandle, ATaskWhoseHandlesAreDroppedRunsToItsEnd) {
    VirtualLoop loop;
    Trace trace(loop);
    {
        // The only handle dies at the closing brace, before the loop has run, so the task has not
        // even started by then. The trace is declared outside the block because the body still
        // uses it at 3 s.
        auto dropped = spawn(loop, [&]() -> Task<> {
            co_await sleepFor(3s);
            trace.add("location fix written");
        });
    }
    loop.advance(5s);
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"location fix written@3000"}));
}

TEST(TaskHandle, CancelEndsTheTaskAtItsWait) {
    VirtualLoop loop;
    auto handle = spawn(loop, answerAfter(8s, "token"));
    loop.advance(1s);
    EXPECT_FALSE(handle.isCancelled());
    handle.cancel();
    // On the loop thread the cancelled flag is visible at once, while done() needs the pass below
    // to resume the task.
    EXPECT_TRUE(handle.isCancelled());
    loop.runReady();
    EXPECT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), Cancelled);
    handle.cancel();  // after the end: nothing
    EXPECT_EQ(elapsedMs(loop), 1000);
}

TEST(TaskHandle, CancelFromAnotherThreadIsPostedToTheLoop) {
    VirtualLoop loop;
    auto handle = spawn(loop, answerAfter(8s, "token"));
    loop.runReady();
    // The thread captures its own copy of the handle. Joining before the next check means the
    // request has been posted by then, so the check does not race.
    std::thread other([handle] { handle.cancel(); });
    other.join();
    EXPECT_FALSE(handle.isCancelled());  // not yet: the loop has not run the job
    loop.runReady();
    EXPECT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), Cancelled);
}

TEST(TaskHandle, MisuseIsReported) {
    VirtualLoop loop;
    TaskHandle<int> none;
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.done());
    none.cancel();
    EXPECT_THROW(none.result(), std::logic_error);
    EXPECT_THROW(spawn(loop, Task<int>()), std::invalid_argument);

    auto running = spawn(loop, answerAfter(1s, "x"));
    EXPECT_THROW(running.result(), std::logic_error);

    // The expectation sits inside the thread function because an exception leaving it would
    // terminate the program.
    std::thread other([&] { EXPECT_THROW(spawn(loop, answerAfter(1s, "y")), std::logic_error); });
    other.join();

    VirtualLoop second;
    // The awaited task belongs to the first loop, so awaiting it from a task on the second one is
    // refused.
    auto foreign = [&]() -> Task<std::string> { co_return co_await running.value(); };
    EXPECT_THROW(runTask(second, foreign), std::logic_error);
}

}  // namespace
}  // namespace kestrovan
