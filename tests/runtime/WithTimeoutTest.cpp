// withTimeout: the operation against the limit, the loser left to the background, and a
// cancelled caller.

#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/runtime/WithTimeout.h"
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrovan {
namespace {

using namespace test;
using Token = std::optional<std::string>;

/// The token after `delay`; with no delay at once, without passing through the loop.
Task<Token> tokenAfter(Duration delay, Token token) {
    // The zero-limit row of the table depends on this branch: an operation that never suspends has
    // its answer in before a limit of zero can expire.
    if (delay > 0ms) co_await sleepFor(delay);
    co_return token;
}

struct Race {
    Token result;
    long long returnedAtMs = -1;
};

// The time is read right after the co_await, inside the coroutine, so it is the moment withTimeout
// handed back its result and not the moment the loop came to rest.
Task<Race> race(VirtualLoop& loop, double limitSeconds, Task<Token> operation) {
    Race r;
    r.result = co_await withTimeout(limitSeconds, std::move(operation));
    r.returnedAtMs = elapsedMs(loop);
    co_return r;
}

TEST(WithTimeout, GivesTheFirstOfTheOperationAndTheLimit) {
    struct Case {
        const char* name;
        double limitSeconds;
        Duration operationTakes;
        Token operationGives;
        Token expected;
        // The time separates outcomes that the value alone cannot: an operation that gives none
        // after 10 ms and a limit that expires both yield nullopt, but at 10 ms and at 8000 ms.
        long long expectedAtMs;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"answer after 2 s within 8 s", 8, 2s, "tok", "tok", 2'000},
        {"answer after 9 s past 8 s", 8, 9s, "tok", std::nullopt, 8'000},
        {"none after 10 ms is none at 10 ms", 8, 10ms, std::nullopt, std::nullopt, 10},
        {"5 s against 1.5 s", 1.5, 5s, "tok", std::nullopt, 1'500},
        {"immediate answer with zero limit", 0, 0ms, "tok", "tok", 0},
        {"negative limit counts as zero", -1, 1ms, "tok", std::nullopt, 0},
        {"NaN limit counts as zero", nan, 1ms, "tok", std::nullopt, 0},
        {"infinite limit waits for the operation", inf, 100s, "tok", "tok", 100'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh loop for each row starts the clock at zero again, so the expected times are
        // absolute.
        VirtualLoop loop;
        const Race r = runTask(loop, race(loop, c.limitSeconds, tokenAfter(c.operationTakes, c.operationGives)));
        EXPECT_EQ(r.result, c.expected);
        EXPECT_EQ(r.returnedAtMs, c.expectedAtMs);
    }
}

TEST(WithTimeout, AFinishedTaskIsReadAtOnce) {
    VirtualLoop loop;
    auto attestation = spawn(loop, tokenAfter(2s, "tok"));
    // Moves past the 2 s the task needs, so the race below gets a handle whose result is already
    // there.
    loop.advance(3s);
    auto submission = [&]() -> Task<long long> {
        // The clock already stands at 3000 ms here, so the wait is measured as a difference.
        const long long before = elapsedMs(loop);
        EXPECT_EQ(co_await withTimeout(1.5, attestation), "tok");
        co_return elapsedMs(loop) - before;
    };
    EXPECT_EQ(runTask(loop, submission), 0);
}

TEST(WithTimeout, ASlowTaskIsLeftRunningAndFinishesLater) {
    VirtualLoop loop;
    Trace trace(loop);
    auto attestation = spawn(loop, [&]() -> Task<Token> {
        co_await sleepFor(5s);
        trace.add("attestation ends");
        co_return "tok";
    });
    auto submission = [&]() -> Task<> {
        // The operation is passed as a handle to a task spawned elsewhere. The limit ends only
        // this wait at 1500 ms, and the task keeps running for whoever holds the handle.
        const Token token = co_await withTimeout(1.5, attestation);
        trace.add(token ? "token" : "no token");
        co_await sleepFor(100ms);
        trace.add("verify sent");
    };
    runTask(loop, submission);
    // The clock is at 1600 ms now (1500 for the limit plus the 100 ms sleep), so the 5 s task must
    // still be pending, and not because it was cancelled.
    EXPECT_FALSE(attestation.done());
    EXPECT_FALSE(attestation.isCancelled());
    loop.advance(10s);
    EXPECT_EQ(attestation.result(), "tok");
    EXPECT_EQ(trace.events(),
              (std::vector<std::string>{"no token@1500", "verify sent@1600", "attestation ends@5000"}));
}

TEST(WithTimeout, TheLosingOperationIsCancelledAndNotWaitedFor) {
    VirtualLoop loop;
    Trace trace(loop);
    auto operation = [&]() -> Task<Token> {
        // Cancellation arrives as an exception out of the sleep. It is recorded and then rethrown,
        // so the operation still ends as cancelled and not with a value.
        try {
            co_await sleepFor(9s);
        } catch (const Cancelled&) {
            trace.add("operation cancelled");
            throw;
        }
        co_return "tok";
    };
    auto caller = [&]() -> Task<Token> {
        // Here withTimeout gets a callable and starts the operation itself, so losing the race
        // cancels it, unlike a task passed by handle.
        Token token = co_await withTimeout(8s, operation);
        trace.add("caller goes on");
        co_return token;
    };
    EXPECT_EQ(runTask(loop, caller), std::nullopt);
    loop.advance(10s);
    // Both events carry the same time, so their order is what counts: the caller resumes first,
    // which shows that it did not wait for the operation to unwind.
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"caller goes on@8000", "operation cancelled@8000"}));
}

TEST(WithTimeout, CancellingTheCallerEndsTheRaceAtOnceWithNone) {
    VirtualLoop loop;
    Trace trace(loop);
    auto attestation = spawn(loop, tokenAfter(5s, "tok"));
    auto submission = spawn(loop, [&]() -> Task<> {
        const Token token = co_await withTimeout(8s, attestation);
        trace.add(token ? "token" : "none");
        // The race gives none instead of throwing, so a cancelled caller runs on until its next
        // cancellation point. This one throws, which keeps the line after it from running.
        co_await checkCancelled();
        trace.add("unreachable");
    });
    loop.advance(1s);
    submission.cancel();
    // Runs only what is ready and leaves the clock at 1000 ms. The caller must therefore finish
    // without the 5 s task or the 8 s limit coming due.
    loop.runReady();
    EXPECT_TRUE(submission.done());
    EXPECT_FALSE(attestation.isCancelled());
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"none@1000"}));
}

TEST(WithTimeout, AResultAlreadyInWinsOverTheCallersCancellation) {
    VirtualLoop loop;
    Trace trace(loop);
    // Declared ahead of the operation because its lambda captures the handle by reference. The
    // handle is assigned below, well before the 1 s sleep ends and cancel is called on it.
    TaskHandle<void> caller;
    auto operation = [&]() -> Task<Token> {
        co_await sleepFor(1s);
        caller.cancel();  // the caller is cancelled after the result is in, before it resumes
        co_return "tok";
    };
    caller = spawn(loop, [&]() -> Task<> {
        const Token token = co_await withTimeout(8s, operation);
        // A cancellation that took precedence would leave "none" here, so the recorded text tells
        // which of the two won.
        trace.add(token.value_or("none"));
    });
    loop.advance(2s);
    EXPECT_TRUE(caller.done());
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"tok@1000"}));
}

TEST(WithTimeout, ACallerCancelledBeforeTheRaceGetsNoneAndStartsNothing) {
    VirtualLoop loop;
    bool started = false;
    auto caller = spawn(loop, [&]() -> Task<Token> {
        // Swallowing the exception lets the caller reach withTimeout while it is already
        // cancelled, which is the state under test.
        try {
            co_await sleepFor(1s);
        } catch (const Cancelled&) {
        }
        co_return co_await withTimeout(8s, [&]() -> Task<Token> {
            started = true;
            co_return "tok";
        });
    });
    // Brings the caller into its sleep first, so that the cancellation strikes there, inside the
    // try block.
    loop.runReady();
    caller.cancel();
    loop.advance(10s);
    EXPECT_EQ(caller.result(), std::nullopt);
    EXPECT_FALSE(started);
}

TEST(WithTimeout, OperationsOfOtherTypesAreWrappedAndErrorsRethrown) {
    VirtualLoop loop;
    // A Task<int> comes back as optional<int>, so that none can stand for the limit. The
    // operations above already give an optional, and theirs is returned without a second layer.
    auto number = []() -> Task<std::optional<int>> { co_return co_await withTimeout(1s, []() -> Task<int> { co_return 7; }); };
    EXPECT_EQ(runTask(loop, number), 7);

    auto failing = []() -> Task<std::optional<int>> {
        co_return co_await withTimeout(1s, []() -> Task<int> {
            co_await sleepFor(10ms);
            // Thrown at 10 ms, well within the 1 s limit. The error has to reach the caller as an
            // exception and must not be turned into none.
            throw std::runtime_error("attestation failed");
        });
    };
    EXPECT_THROW(runTask(loop, failing), std::runtime_error);
}

}  // namespace
}  // namespace kestrovan
