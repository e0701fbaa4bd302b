/*
 * Checks that a SerialQueue runs its jobs one after another on its own thread, and that a Notifier
 * calls its observers for as long as their tokens last. The queue tests get their results through
 * promises: the test thread waits on a future before it reads what the jobs wrote, so no lock is
 * needed. The notifier test stays on one thread.
 */
#include "KestrovanLive/platform/runtime/Notifier.h"
#include "KestrovanLive/platform/runtime/SerialQueue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueueTest, RunsJobsInOrderOnItsOwnNamedThread) {
    std::vector<int> order;
    std::promise<std::string> name;
    SerialQueue queue("kestrovan.camera");  // joined before what its jobs use goes
    EXPECT_EQ(queue.label(), "kestrovan.camera");
    EXPECT_FALSE(queue.isCurrent());
    for (int i = 0; i < 5; ++i) queue.post([&, i] { order.push_back(i); });
    queue.post([&] {
        EXPECT_TRUE(queue.isCurrent());
        char text[32] = {};
        pthread_getname_np(pthread_self(), text, sizeof text);
        name.set_value(text);
    });
    // The naming job was posted last, so once its value arrives the five pushes are finished and
    // order can be read here.
    EXPECT_EQ(name.get_future().get(), "kestrovan.camer");  // Linux keeps 15 characters
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(SerialQueueTest, DelayedJobsWaitTheirTurnAndUnrunJobsAreDroppedWithTheQueue) {
    auto token = std::make_shared<int>(0);
    std::promise<void> ran;
    {
        SerialQueue queue("test.queue");
        // The job holds the second reference to token, so the count falls to 1 only if the unrun
        // job is destroyed with the queue. It must not hold up the 1 ms job posted after it.
        queue.postAfter(1h, [token] { ADD_FAILURE() << "ran a job due in an hour"; });
        queue.postAfter(1ms, [&] { ran.set_value(); });
        ran.get_future().wait();
    }
    EXPECT_EQ(token.use_count(), 1);  // the dropped job's captures are gone
}

TEST(SerialQueueTest, AJobMayDestroyItsOwnQueue) {
    auto queue = std::make_shared<SerialQueue>("test.queue");
    auto done = std::make_shared<std::promise<void>>();
    // done is copied into the job, so the promise is still there after the queue has gone.
    queue->post([&queue, done] {
        queue.reset();  // the last owner: the queue goes while this job runs
        done->set_value();
    });
    done->get_future().wait();
    EXPECT_FALSE(queue);
}

TEST(NotifierTest, ObserversAreCalledInOrderUntilTheirTokenEnds) {
    Notifier<int> notifier;
    std::vector<std::string> calls;
    ObserverToken first = notifier.observe([&](const int& n) { calls.push_back("a" + std::to_string(n)); });
    ObserverToken second;
    second = notifier.observe([&](const int& n) {
        calls.push_back("b" + std::to_string(n));
        second.cancel();  // an observer may end its own observation
    });
    notifier.notify(1);
    notifier.notify(2);
    first.cancel();
    notifier.notify(3);
    // notify(1) reaches both observers and b then ends itself, notify(2) reaches only a, and
    // notify(3) reaches nobody.
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2"}));
    EXPECT_EQ(notifier.size(), 0u);

    ObserverToken outlives;
    {
        Notifier<> gone;
        outlives = gone.observe([] {});
    }
    outlives.cancel();  // harmless once the notifier is gone
}

}  // namespace
}  // namespace kestrovan
