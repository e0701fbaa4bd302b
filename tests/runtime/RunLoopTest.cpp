// RunLoop in real time: order, jobs from other threads, quit, and tasks. Only what holds at
// any speed is checked: orders fixed by the code or by due times an hour apart, and that no
// timer fires early; never how long anything took.

#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, PostsRunInTheirOrderFromAnyThreadOnTheLoopsThread) {
    RunLoop loop;
    std::vector<std::string> events;
    bool allOnLoop = true;
    loop.post([&] { events.push_back("post"); });
    std::thread other([&] {
        for (int i = 0; i < 3; ++i) {
            loop.post([&, i] {
                allOnLoop = allOnLoop && loop.isLoopThread();
                events.push_back("foreign " + std::to_string(i));
                if (i == 2) loop.quit();
            });
        }
    });
    loop.run();  // woken by the posts, whenever they come
    other.join();
    EXPECT_TRUE(allOnLoop);
    EXPECT_EQ(events, (std::vector<std::string>{"post", "foreign 0", "foreign 1", "foreign 2"}));
}

TEST(RunLoop, TimersFireInTheOrderTheyComeDueAndNeverEarly) {
    // Checks that hold however slowly the test runs. Each timer's due time lies between the
    // loop's time just before and just after it was queued, plus its delay: a timer never
    // fires before the earlier bound, and of two timers whose due times are surely ordered
    // the earlier fires first. A timer queued first but due an hour later waits behind the
    // ones queued after it, and a withdrawn timer never fires.
    RunLoop loop;
    struct Timer {
        std::string name;
        Duration delay;
        LoopTime queuedFrom;
        LoopTime queuedBy;
        LoopTime firedAt;
        LoopTime earliestDue() const { return queuedFrom + delay; }
        LoopTime latestDue() const { return queuedBy + delay; }
    };
    std::vector<Timer> fired;
    auto timer = [&](std::string name, Duration delay) {
        const LoopTime from = loop.steadyNow();
        auto job = std::make_shared<Timer>(Timer{std::move(name), delay, from, from, {}});
        const TimerId id = loop.postDelayed(delay, [&, job] {
            job->firedAt = loop.steadyNow();
            fired.push_back(*job);
            if (fired.size() == 3) loop.quit();
        });
        job->queuedBy = loop.steadyNow();
        return id;
    };
    timer("an hour", std::chrono::hours(1));
    timer("30 ms", 30ms);
    const TimerId withdrawn = timer("withdrawn", 20ms);
    timer("10 ms", 10ms);
    timer("0 ms", 0ms);
    EXPECT_TRUE(loop.cancel(withdrawn));
    EXPECT_FALSE(loop.cancel(withdrawn));
    loop.run();

    ASSERT_EQ(fired.size(), 3u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < fired.size(); ++i) {
        names.push_back(fired[i].name);
        EXPECT_GE(fired[i].firedAt, fired[i].earliestDue()) << fired[i].name << " fired early";
        for (std::size_t j = i + 1; j < fired.size(); ++j) {
            EXPECT_FALSE(fired[j].latestDue() < fired[i].earliestDue())
                << fired[j].name << " was due first but fired after " << fired[i].name;
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"0 ms", "10 ms", "30 ms"}));
}

TEST(RunLoop, QuitFromAnotherThreadEndsRun) {
    RunLoop loop;
    std::atomic<int> ticks = 0;
    std::promise<void> ticking;
    std::function<void()> tick = [&] {
        if (++ticks == 3) ticking.set_value();
        loop.postDelayed(1ms, tick);  // the loop always has more to do
    };
    loop.post(tick);
    std::thread stopper([&] {
        ticking.get_future().wait();
        loop.quit();
    });
    loop.run();
    stopper.join();
    EXPECT_GE(ticks.load(), 3);

    loop.quit();  // before run(): the next run() returns at once
    loop.run();
}

TEST(RunLoop, RunUntilReportsATimeout) {
    RunLoop loop;
    EXPECT_FALSE(loop.runUntil([] { return false; }, 10ms));
    EXPECT_TRUE(loop.runUntil([] { return true; }, 0ms));
}

TEST(RunLoop, RunsTasksWithSleeps) {
    // The slow task sleeps an hour: only the order of due times, never speed, decides that
    // the fast one ends first; the slow one is then cancelled out of its sleep.
    RunLoop loop;
    std::vector<std::string> events;
    auto sleeper = [&](std::string name, Duration delay) -> Task<std::string> {
        try {
            co_await sleepFor(delay);
        } catch (const Cancelled&) {
            events.push_back(name + " cancelled");
            throw;
        }
        events.push_back(name);
        co_return name;
    };
    auto slow = spawn(loop, sleeper("slow", std::chrono::hours(1)));
    auto fast = spawn(loop, sleeper("fast", 5ms));
    EXPECT_TRUE(loop.runUntil([&] { return fast.done(); }, 60s));
    EXPECT_EQ(fast.result(), "fast");
    EXPECT_FALSE(slow.done());
    slow.cancel();
    EXPECT_TRUE(loop.runUntil([&] { return slow.done(); }, 60s));
    EXPECT_THROW(slow.result(), Cancelled);
    EXPECT_EQ(events, (std::vector<std::string>{"fast", "slow cancelled"}));
}

TEST(RunLoop, WallClockIsTheSystemClock) {
    RunLoop loop;
    const auto system = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    EXPECT_GE(loop.nowMs(), static_cast<std::uint64_t>(system));
    const LoopTime a = loop.steadyNow();
    EXPECT_LE(a, loop.steadyNow());
}

TEST(RunLoop, RunIsForItsOwnThreadOnly) {
    RunLoop loop;
    std::thread other([&] { EXPECT_THROW(loop.run(), std::logic_error); });
    other.join();
}

}  // namespace
}  // namespace kestrovan
