#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/screens/qt/QtMainLoop.h"

#include "../QtTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

TEST(QtMainLoop, RunsPostsInOrderInsideTheQtEventLoop) {
    QtMainLoop loop;
    std::vector<std::string> log;
    loop.post([&] { log.push_back("a"); });
    loop.post([&] {
        log.push_back("b");
        loop.post([&] { log.push_back("d"); });  // queued behind what is already due
    });
    loop.post([&] { log.push_back("c"); });
    EXPECT_TRUE(log.empty());  // nothing runs before Qt's loop does
    ASSERT_TRUE(waitFor([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(loop.isLoopThread());
}

TEST(QtMainLoop, DelayedJobsRunByDueTimeAndCanBeWithdrawn) {
    QtMainLoop loop;
    std::vector<int> log;
    loop.postDelayed(30ms, [&] { log.push_back(30); });
    const TimerId withdrawn = loop.postDelayed(10ms, [&] { log.push_back(10); });
    loop.postDelayed(20ms, [&] { log.push_back(20); });
    loop.postDelayed(-5ms, [&] { log.push_back(0); });
    EXPECT_TRUE(loop.cancel(withdrawn));
    EXPECT_FALSE(loop.cancel(withdrawn));
    const LoopTime start = loop.steadyNow();
    ASSERT_TRUE(waitFor([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<int>{0, 20, 30}));
    EXPECT_GE(loop.steadyNow() - start, 30ms);  // never early
}

TEST(QtMainLoop, PostsFromOtherThreadsWakeIt) {
    QtMainLoop loop;
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, ref = loop.ref()] {
            for (int i = 0; i < 50; ++i) ref.post([&] { ++ran; });
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(waitFor([&] { return ran == 200; }));
}

TEST(QtMainLoop, QtEventsRunBetweenJobs) {
    QtMainLoop loop;
    std::vector<std::string> log;
    // A job that keeps re-posting itself must not starve Qt's own events.
    std::function<void()> again = [&] {
        log.push_back("job");
        if (log.size() < 200) loop.post(again);
    };
    loop.post(again);
    bool qtTimerRan = false;
    QTimer::singleShot(0, [&] { qtTimerRan = true; });
    ASSERT_TRUE(waitFor([&] { return qtTimerRan; }));
    EXPECT_LT(log.size(), 200u);
    ASSERT_TRUE(waitFor([&] { return log.size() == 200; }));
}

TEST(QtMainLoop, TasksSleepOnItAndItsClocks) {
    QtMainLoop loop;
    bool done = false;
    auto handle = spawn(loop, [&]() -> Task<> {
        co_await sleepFor(15ms);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    EXPECT_LE(std::abs(static_cast<long long>(loop.nowMs()) - static_cast<long long>(wall)), 1000);
}

TEST(QtMainLoop, DestroyingItEndsItsTasksAndDropsItsJobs) {
    bool after = false;
    bool delayedRan = false;
    LoopRef ref;
    {
        QtMainLoop loop;
        ref = loop.ref();
        auto handle = spawn(loop, [&]() -> Task<> {
            co_await sleepFor(1h);
            after = true;
        });
        loop.postDelayed(1ms, [&] { delayedRan = true; });
    }
    EXPECT_TRUE(ref.expired());
    EXPECT_FALSE(ref.post([] {}));
    test::drainEvents();
    EXPECT_FALSE(after);
    EXPECT_FALSE(delayedRan);
}

}  // namespace
}  // namespace kestrovan
