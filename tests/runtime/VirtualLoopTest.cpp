// VirtualLoop: job order, withdrawal, clocks, waiting for other threads' work, and other
// threads waiting in virtual time.

#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan {
namespace {

using namespace test;

TEST(VirtualLoop, RunsJobsInDueOrderAndEqualDueTimesInPostingOrder) {
    struct Step {
        const char* name;
        Duration delay;  // negative: post() instead of postDelayed()
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    // Expected entries read "name@milliseconds". A post counts as due now, so it ties with a zero
    // delay and posting order decides, while a 1 ms timer queued before the post still runs after
    // it.
    const std::vector<Case> cases = {
        {"posts are first in first out", {{"a", -1ms}, {"b", -1ms}, {"c", -1ms}}, {"a@0", "b@0", "c@0"}},
        {"delays in due order", {{"late", 30ms}, {"early", 10ms}, {"mid", 20ms}}, {"early@10", "mid@20", "late@30"}},
        {"equal due times keep posting order", {{"x", 50ms}, {"y", 50ms}, {"z", 50ms}}, {"x@50", "y@50", "z@50"}},
        {"a zero delay queued before a post runs first", {{"timer", 0ms}, {"post", -1ms}}, {"timer@0", "post@0"}},
        {"posts run before later timers", {{"timer", 1ms}, {"post", -1ms}}, {"post@0", "timer@1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualLoop loop;
        Trace trace(loop);
        for (const Step& step : c.steps) {
            // The job runs after this iteration has ended, so it captures its own copy of the
            // name.
            const std::string name = step.name;
            if (step.delay < 0ms) {
                loop.post([&trace, name] { trace.add(name); });
            } else {
                loop.postDelayed(step.delay, [&trace, name] { trace.add(name); });
            }
        }
        // One second covers the longest delay of 50 ms. The stamps are the due times, not the end
        // of the advance.
        loop.advance(1s);
        EXPECT_EQ(trace.events(), c.expected);
    }
}

TEST(VirtualLoop, JobsQueuedByJobsRunInTheSamePass) {
    VirtualLoop loop;
    Trace trace(loop);
    loop.post([&] {
        trace.add("first");
        loop.post([&] { trace.add("queued by first"); });
        loop.postDelayed(0ms, [&] { trace.add("zero delay"); });
        loop.postDelayed(5ms, [&] { trace.add("later"); });
    });
    // The count includes jobs queued during the pass: "first", the post and the zero delay make 3.
    // The 5 ms timer is not due and stays queued.
    EXPECT_EQ(loop.runReady(), 3u);
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"first@0", "queued by first@0", "zero delay@0"}));
    loop.advance(5ms);
    EXPECT_EQ(trace.events().back(), "later@5");
}

TEST(VirtualLoop, CancelWithdrawsOnlyJobsThatHaveNotRun) {
    VirtualLoop loop;
    int ran = 0;
    const TimerId first = loop.postDelayed(10ms, [&] { ++ran; });
    const TimerId second = loop.postDelayed(20ms, [&] { ++ran; });
    EXPECT_TRUE(first);
    EXPECT_NE(first, second);
    EXPECT_TRUE(loop.cancel(second));
    EXPECT_FALSE(loop.cancel(second));     // twice
    EXPECT_FALSE(loop.cancel(TimerId{}));  // none
    loop.advance(15ms);
    // At 15 ms the 10 ms job has run, so there is nothing left to withdraw and cancel() gives
    // false.
    EXPECT_FALSE(loop.cancel(first));  // has run
    // Passes 20 ms, where the withdrawn job would have run, so the count of 1 shows that the
    // withdrawal held.
    loop.advance(1s);
    EXPECT_EQ(ran, 1);
}

TEST(VirtualLoop, AdvanceSetsTheClocksToEachDueTime) {
    VirtualLoop loop(5'000);
    std::vector<std::uint64_t> seen;
    // The due times are 5060, 5120 and 5180. Advancing by 150 ms ends at 5150, so the third job
    // stays queued.
    for (int ms : {60, 120, 180}) loop.postDelayed(std::chrono::milliseconds(ms), [&] { seen.push_back(loop.nowMs()); });
    loop.advance(150ms);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{5'060, 5'120}));
    EXPECT_EQ(loop.nowMs(), 5'150u);
    // The steady clock counts from zero and ignores the 5000 ms start given to the constructor.
    EXPECT_EQ(loop.steadyNow().time_since_epoch(), 150ms);
    loop.advance(-1s);  // time never runs backwards
    EXPECT_EQ(loop.nowMs(), 5'150u);
    EXPECT_EQ(VirtualLoop().nowMs(), VirtualLoop::kDefaultStartEpochMs);
}

TEST(VirtualLoop, HugeDelaysDoNotOverflowTheClock) {
    VirtualLoop loop;
    bool ran = false;
    // Time has to leave zero first: 0 + Duration::max() still fits, but 1 h + Duration::max() does
    // not. A sum that wrapped to a negative due time would make the job run at once.
    loop.postDelayed(1h, [] {});
    loop.advance(1h);
    loop.postDelayed(Duration::max(), [&] { ran = true; });
    loop.advance(24h);
    EXPECT_FALSE(ran);
    EXPECT_EQ(loop.elapsed(), 25h);
}

TEST(VirtualLoop, RunUntilMovesTimeOnlyAsFarAsNeeded) {
    VirtualLoop loop;
    int fired = 0;
    for (int s = 1; s <= 5; ++s) loop.postDelayed(std::chrono::seconds(s), [&] { ++fired; });
    // Stops as soon as the second job makes the predicate true, so the clock stands at 2 s and the
    // later jobs stay queued.
    EXPECT_TRUE(loop.runUntil([&] { return fired == 2; }));
    EXPECT_EQ(elapsedMs(loop), 2'000);
    // The limit counts from the current time: 2000 + 2500 = 4500 ms. The jobs at 3 s and 4 s run,
    // which makes 4.
    EXPECT_FALSE(loop.runUntil([&] { return fired == 5; }, 2500ms));  // the 5 s job lies beyond the limit
    EXPECT_EQ(fired, 4);
    EXPECT_TRUE(loop.runUntil([&] { return fired == 5; }));
    EXPECT_FALSE(loop.runUntil([] { return false; }));  // nothing left: returns at once
}

TEST(VirtualLoop, ExternalResultArrivesBeforeAnEarlierVirtualTimer) {
    VirtualLoop loop;
    Trace trace(loop);
    loop.postDelayed(1ms, [&] { trace.add("timer"); });
    // The unit is opened before the thread starts. Otherwise the loop could find no open work,
    // move time on and run the timer first.
    loop.beginExternalWork();
    // The worker gets a LoopRef by value and hands its job to the loop, so the trace is only
    // written on the loop thread.
    std::thread worker([&trace, ref = loop.ref()] {
        std::this_thread::sleep_for(30ms);
        ref.postExternalResult([&trace] { trace.add("result"); });
    });
    EXPECT_TRUE(loop.runUntil([&] { return trace.events().size() == 2; }));
    worker.join();
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"result@0", "timer@1"}));
}

TEST(VirtualLoop, RunUntilGivesUpAfterItsRealTimeout) {
    VirtualLoop loop;
    loop.beginExternalWork();  // never ends
    // The hour is the virtual limit and the 20 ms are real time. The open unit holds the virtual
    // clock at 0, so only the real timeout can end this call.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 1h, 20ms));
    EXPECT_EQ(elapsedMs(loop), 0);
    // No result will be posted for this unit, so it is closed by hand.
    loop.endExternalWork();
}

TEST(VirtualLoop, AdvanceHoldsTimeStillWhileExternalWorkIsDone) {
    VirtualLoop loop;
    Trace trace(loop);
    loop.postDelayed(1ms, [&] { trace.add("timer"); });
    loop.beginExternalWork();
    std::thread worker([&trace, ref = loop.ref()] {
        std::this_thread::sleep_for(30ms);  // a slow worker: the result still comes first
        ref.postExternalResult([&trace] { trace.add("result"); });
    });
    // The result comes in at 0, then the 1 ms timer runs, and then the clock goes on to 10 s. True
    // means that the whole span was covered.
    EXPECT_TRUE(loop.advance(10s));
    worker.join();
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"result@0", "timer@1"}));
    EXPECT_EQ(elapsedMs(loop), 10'000);

    loop.beginExternalWork();  // never ends: advance gives up and leaves time alone
    EXPECT_FALSE(loop.advance(1s, 20ms));
    EXPECT_EQ(elapsedMs(loop), 10'000);
    loop.endExternalWork();
}

/// A unit of external work done on its own thread: optionally parked in virtual time
/// first, then its result is posted as "name".
class ServingThread {
public:
    // The caller must have called beginExternalWork() first, since the posted result closes that
    // unit. The sleeper and the ref are taken on the calling thread and owned by the new one. The
    // thread also keeps this, so the object must not move.
    ServingThread(VirtualLoop& loop, Trace& trace, std::string name, Duration parkedFor)
        : thread_([this, sleeper = loop.offLoopSleeper(), ref = loop.ref(), &trace, name, parkedFor] {
              // The empty braces pass a stop token that can never be triggered, so no stop request
              // can cut this wait short.
              if (parkedFor > Duration::zero()) slept_ = sleeper(parkedFor, {});
              ref.postExternalResult([&trace, name] { trace.add(name); });
          }) {}
    // Destroying a std::thread that is still joinable would terminate the program.
    ~ServingThread() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    /// What the parked wait gave (after join()).
    bool slept() const { return slept_; }

private:
    // Declared before thread_ because members are initialised in declaration order: the flag must
    // be set up before the thread that writes it starts. It is a plain bool, so reading it relies
    // on the join.
    bool slept_ = false;
    std::thread thread_;
};

TEST(VirtualLoop, ParkedThreadsLetTimeMoveAndRealWorkHoldsItStill) {
    struct Unit {
        const char* name;
        Duration parkedFor;  // zero: real work only
    };
    struct Case {
        const char* name;
        std::vector<Unit> units;
        std::vector<std::string> expected;
    };
    // Virtual time may move while each open unit has its thread parked. In the last case the real
    // unit holds the clock at 0 until its result is in; after that only the parked unit is open,
    // and the ticks run on the way to 5 s.
    const std::vector<Case> cases = {
        {"a parked unit lets the timers run first", {{"parked", 5s}}, {"tick@1000", "tick@3000", "parked@5000"}},
        {"two parked units end in virtual order", {{"late", 4s}, {"early", 2s}},
         {"tick@1000", "early@2000", "tick@3000", "late@4000"}},
        {"real work comes first, then the parked unit's time",
         {{"parked", 5s}, {"real", Duration::zero()}},
         {"real@0", "tick@1000", "tick@3000", "parked@5000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualLoop loop;
        Trace trace(loop);
        loop.postDelayed(1s, [&] { trace.add("tick"); });
        loop.postDelayed(3s, [&] { trace.add("tick"); });
        // Held by pointer because each thread keeps the address of its object, which growing the
        // vector must not change.
        std::vector<std::unique_ptr<ServingThread>> threads;
        for (const Unit& unit : c.units) {
            loop.beginExternalWork();
            threads.push_back(std::make_unique<ServingThread>(loop, trace, unit.name, unit.parkedFor));
        }
        // One result for each unit plus the two ticks.
        const std::size_t wanted = c.units.size() + 2;
        EXPECT_TRUE(loop.runUntil([&] { return trace.events().size() == wanted; }));
        for (std::size_t i = 0; i < threads.size(); ++i) {
            threads[i]->join();
            // A unit that never parked leaves the flag at its initial false.
            EXPECT_EQ(threads[i]->slept(), c.units[i].parkedFor > Duration::zero());
        }
        EXPECT_EQ(trace.events(), c.expected);
        EXPECT_EQ(loop.parkedThreads(), 0u);
        EXPECT_EQ(loop.externalWork(), 0u);
    }
}

TEST(VirtualLoop, AParkedWaitOutlivingItsUnitStillEndsInVirtualTime) {
    // A client that gave up on a request whose server side is still parked.
    VirtualLoop loop;
    // The optional tells a wait that has not returned from one that returned false.
    std::optional<bool> slept;
    loop.beginExternalWork();
    std::thread server([&, sleeper = loop.offLoopSleeper()] { slept = sleeper(2s, {}); });
    // Waits until the thread is really parked, so that the unit is closed during the wait and not
    // before it.
    ASSERT_TRUE(loop.runUntil([&] { return loop.parkedThreads() == 1; }));
    loop.endExternalWork();
    // No unit is open now but one thread is still parked. Advancing to 5 s must still release it
    // at 2 s, or the join below would hang.
    EXPECT_TRUE(loop.advance(5s));
    server.join();
    EXPECT_EQ(slept, true);
    EXPECT_EQ(loop.parkedThreads(), 0u);
}

TEST(VirtualLoop, ParkedWaitsEndEarlyOnStopAndWhenTheLoopGoes) {
    auto loop = std::make_unique<VirtualLoop>();
    const OffLoopSleeper sleeper = loop->offLoopSleeper();
    std::stop_source stop;
    std::optional<bool> stopped;
    std::optional<bool> released;
    // One unit for each thread, so both waits are covered by open work when they park.
    loop->beginExternalWork();
    loop->beginExternalWork();
    std::thread first([&] { stopped = sleeper(1h, stop.get_token()); });
    std::thread second([&] { released = sleeper(1h, {}); });
    ASSERT_TRUE(loop->runUntil([&] { return loop->parkedThreads() == 2; }));

    // The stop request ends the first wait without any virtual time passing; false is the answer
    // for a wait cut short.
    stop.request_stop();
    first.join();
    EXPECT_EQ(stopped, false);
    EXPECT_EQ(loop->parkedThreads(), 1u);
    EXPECT_EQ(loop->queuedJobs(), 1u);  // the stopped wait's release is withdrawn

    // Destroying the loop has to come before the join. The second wait has an hour of virtual time
    // to go and nothing moves the clock, so the loop's end is what releases it.
    loop.reset();
    second.join();
    EXPECT_EQ(released, false);
    EXPECT_FALSE(sleeper(1s, {}));  // the loop is gone: at once
}

TEST(VirtualLoop, AnOffLoopWaitOnTheLoopThreadIsRefused) {
    VirtualLoop loop;
    // The test's own thread is the loop thread here. A wait on it would block the thread that
    // moves virtual time, so it could never end.
    EXPECT_THROW(loop.sleepOffLoop(1s), std::logic_error);
    bool refusedInJob = false;
    loop.post([&] {
        try {
            // The same rule holds inside a job and through the sleeper. The job catches the error
            // itself and only records that it was thrown.
            loop.offLoopSleeper()(1s, {});
        } catch (const std::logic_error&) {
            refusedInJob = true;
        }
    });
    loop.runReady();
    EXPECT_TRUE(refusedInJob);
    EXPECT_EQ(loop.parkedThreads(), 0u);
}

TEST(VirtualLoop, LoopRefOutlivesTheLoop) {
    // A default LoopRef belongs to no loop and acts like one whose loop is gone: post() gives
    // false instead of throwing.
    LoopRef ref;
    EXPECT_TRUE(ref.expired());
    EXPECT_FALSE(ref.post([] {}));
    {
        VirtualLoop loop;
        ref = loop.ref();
        EXPECT_FALSE(ref.expired());
        EXPECT_TRUE(ref.isLoopThread());
        // True means that the job was queued, not that it ran: the loop is destroyed at the end of
        // this block without a pass.
        EXPECT_TRUE(ref.post([] {}));
    }
    EXPECT_TRUE(ref.expired());
    EXPECT_FALSE(ref.isLoopThread());
    EXPECT_FALSE(ref.post([] {}));
    EXPECT_FALSE(ref.postExternalResult([] {}));
}

TEST(DurationFromSeconds, ClampsOutsideItsDomain) {
    EXPECT_EQ(durationFromSeconds(1.5), 1500ms);
    EXPECT_EQ(durationFromSeconds(8), 8s);
    EXPECT_EQ(durationFromSeconds(0), Duration::zero());
    EXPECT_EQ(durationFromSeconds(-3), Duration::zero());
    // NaN compares false with everything, so a plain "less than zero" test would not catch it; it
    // must come out as zero.
    EXPECT_EQ(durationFromSeconds(std::numeric_limits<double>::quiet_NaN()), Duration::zero());
    EXPECT_EQ(durationFromSeconds(std::numeric_limits<double>::infinity()), Duration::max());
    // Finite, but far more seconds than a Duration can hold, so it gets the same upper clamp as
    // infinity.
    EXPECT_EQ(durationFromSeconds(1e300), Duration::max());
}

}  // namespace
}  // namespace kestrovan
