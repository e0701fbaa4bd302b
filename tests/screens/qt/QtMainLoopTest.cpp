#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/screens/qt/QtMainLoop.h"

#include "../QtTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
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
    // Only what holds at any speed: each job's due time lies between the loop's time just
    // before and just after it was queued, plus its delay; no job runs before the earlier
    // bound, and of two jobs whose due times are surely ordered the earlier runs first.
    QtMainLoop loop;
    struct Delayed {
        int delayMs;
        LoopTime queuedFrom;
        LoopTime queuedBy;
        LoopTime ranAt;
        LoopTime earliestDue() const { return queuedFrom + std::max(std::chrono::milliseconds(delayMs), 0ms); }
        LoopTime latestDue() const { return queuedBy + std::max(std::chrono::milliseconds(delayMs), 0ms); }
    };
    std::vector<Delayed> ran;
    auto delayed = [&](int ms) {
        const LoopTime from = loop.steadyNow();
        auto job = std::make_shared<Delayed>(Delayed{ms, from, from, {}});
        const TimerId id = loop.postDelayed(std::chrono::milliseconds(ms), [&, job] {
            job->ranAt = loop.steadyNow();
            ran.push_back(*job);
        });
        job->queuedBy = loop.steadyNow();
        return id;
    };
    delayed(3'600'000);  // an hour: queued first, still behind every other
    delayed(30);
    const TimerId withdrawn = delayed(10);
    delayed(20);
    delayed(-5);  // due at once
    EXPECT_TRUE(loop.cancel(withdrawn));
    EXPECT_FALSE(loop.cancel(withdrawn));
    ASSERT_TRUE(waitFor([&] { return ran.size() == 3; }));

    std::vector<int> delays;
    for (std::size_t i = 0; i < ran.size(); ++i) {
        delays.push_back(ran[i].delayMs);
        EXPECT_GE(ran[i].ranAt, ran[i].earliestDue()) << ran[i].delayMs << " ms ran early";
        for (std::size_t j = i + 1; j < ran.size(); ++j) {
            EXPECT_FALSE(ran[j].latestDue() < ran[i].earliestDue())
                << ran[j].delayMs << " ms was due first but ran after " << ran[i].delayMs << " ms";
        }
    }
    std::sort(delays.begin(), delays.end());
    EXPECT_EQ(delays, (std::vector<int>{-5, 20, 30}));  // not the withdrawn one, not the hour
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
    auto wallMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const auto before = wallMs();
    const auto now = static_cast<long long>(loop.nowMs());
    const auto after = wallMs();
    EXPECT_GE(now, before);  // read between two readings of the system clock
    EXPECT_LE(now, after);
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
