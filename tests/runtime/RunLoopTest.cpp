// RunLoop in real time: order, jobs from other threads, quit, and tasks. Only the order of
// events is checked, never how long anything took.

#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, RunsPostsAndTimersInOrderAndJobsFromOtherThreadsOnItsThread) {
    RunLoop loop;
    std::vector<std::string> events;
    bool allOnLoop = true;
    loop.postDelayed(30ms, [&] { events.push_back("timer 30"); });
    loop.postDelayed(10ms, [&] { events.push_back("timer 10"); });
    const TimerId withdrawn = loop.postDelayed(20ms, [&] { events.push_back("withdrawn"); });
    loop.post([&] { events.push_back("post"); });
    EXPECT_TRUE(loop.cancel(withdrawn));
    std::thread other([&] {
        for (int i = 0; i < 3; ++i) {
            loop.post([&, i] {
                allOnLoop = allOnLoop && loop.isLoopThread();
                events.push_back("foreign " + std::to_string(i));
            });
        }
    });
    other.join();
    EXPECT_TRUE(loop.runUntil([&] { return events.size() == 6; }, 10s));
    EXPECT_TRUE(allOnLoop);
    EXPECT_EQ(events, (std::vector<std::string>{"post", "foreign 0", "foreign 1", "foreign 2", "timer 10", "timer 30"}));
}

TEST(RunLoop, QuitFromAnotherThreadEndsRun) {
    RunLoop loop;
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        loop.postDelayed(1ms, tick);
    };
    loop.post(tick);
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        loop.quit();
    });
    loop.run();
    stopper.join();
    EXPECT_GT(ticks, 0);

    loop.quit();  // before run(): the next run() returns at once
    loop.run();
}

TEST(RunLoop, RunUntilReportsATimeout) {
    RunLoop loop;
    EXPECT_FALSE(loop.runUntil([] { return false; }, 10ms));
    EXPECT_TRUE(loop.runUntil([] { return true; }, 0ms));
}

TEST(RunLoop, RunsTasksWithSleeps) {
    RunLoop loop;
    std::vector<std::string> events;
    auto sleeper = [&](std::string name, Duration delay) -> Task<std::string> {
        co_await sleepFor(delay);
        events.push_back(name);
        co_return name;
    };
    auto slow = spawn(loop, sleeper("slow", 30ms));
    auto fast = spawn(loop, sleeper("fast", 5ms));
    EXPECT_TRUE(loop.runUntil([&] { return slow.done() && fast.done(); }, 10s));
    EXPECT_EQ(events, (std::vector<std::string>{"fast", "slow"}));
    EXPECT_EQ(slow.result(), "slow");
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
