// externalOperation: completions from other threads, once only, after cancellation, and
// the loop's count of outstanding external work.

#include "KestrovanLive/platform/runtime/ExternalOperation.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskGroup.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan {
namespace {

using namespace test;

/// A worker thread that runs the work it is given, in order, until it is destroyed.
class Worker {
public:
    Worker() : thread_([this] { run(); }) {}
    // Jobs already submitted still run before the join returns, because run() leaves only once the
    // queue is empty. The flag is set under the mutex so that run() cannot test its condition,
    // miss the notification and then sleep for good.
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void submit(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        changed_.notify_all();
    }

    bool ranOnWorker() const { return ranOnWorker_; }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || !work_.empty(); });
            // An empty queue gets past the wait only when stop_ is set; with work left the loop
            // goes on, so stopping drains the queue first.
            if (work_.empty()) return;
            auto work = std::move(work_.front());
            work_.pop_front();
            // The job runs without the mutex, so it may call submit() itself, and a slow job does
            // not block other threads that submit.
            lock.unlock();
            ranOnWorker_ = std::this_thread::get_id() == thread_.get_id();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
    bool stop_ = false;
    std::atomic<bool> ranOnWorker_{false};
    std::thread thread_;  // last: starts once the rest is ready
};

TEST(ExternalOperation, CompletedFromAnotherThreadResumesOnTheLoop) {
    VirtualLoop loop;
    // Declared after the loop, so it is destroyed first: its thread is joined while the loop still
    // exists.
    Worker worker;
    bool resumedOnLoop = false;
    auto body = [&]() -> Task<std::string> {
        std::string reply = co_await externalOperation<std::string>([&](Completion<std::string> done) {
            worker.submit([done] { done.complete("{\"requestId\":\"r1\"}"); });
        });
        resumedOnLoop = loop.isLoopThread();
        co_return reply;
    };
    EXPECT_EQ(runTask(loop, body), "{\"requestId\":\"r1\"}");
    EXPECT_TRUE(resumedOnLoop);
    // The count has to return to zero once the completion is delivered. No virtual time has passed
    // either: waiting for a worker does not move the clock.
    EXPECT_EQ(loop.externalWork(), 0u);
    EXPECT_EQ(elapsedMs(loop), 0);
}

// All three calls are made while the start function is still running, so a result given that early
// must be kept for the awaiter. complete() and fail() compete for the same single outcome and
// return whether their call was the one accepted.
TEST(ExternalOperation, TheFirstCompletionWins) {
    VirtualLoop loop;
    std::vector<bool> accepted;
    auto body = [&]() -> Task<int> {
        co_return co_await externalOperation<int>([&](Completion<int> done) {
            accepted.push_back(done.complete(1));
            accepted.push_back(done.complete(2));
            accepted.push_back(done.fail(std::make_exception_ptr(std::runtime_error("late"))));
        });
    };
    EXPECT_EQ(runTask(loop, body), 1);
    EXPECT_EQ(accepted, (std::vector<bool>{true, false, false}));
}

// An exception thrown by the start function reaches the awaiter with its own type, just like one
// passed to fail(). When the last Completion goes away uncalled, the wait ends with
// AbandonedOperation instead of lasting forever.
TEST(ExternalOperation, FailuresReachTheAwaiter) {
    struct Case {
        const char* name;
        std::function<void(Completion<int>)> start;
        const char* expectedType;
    };
    const std::vector<Case> cases = {
        {"failed", [](Completion<int> done) { done.fail(std::make_exception_ptr(std::runtime_error("timed out"))); },
         "runtime"},
        {"start throws", [](Completion<int>) { throw std::invalid_argument("bad URL"); }, "invalid"},
        {"every completion dropped", [](Completion<int>) {}, "abandoned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualLoop loop;
        auto body = [&]() -> Task<std::string> {
            try {
                co_await externalOperation<int>(c.start);
            } catch (const AbandonedOperation&) {
                co_return "abandoned";
            } catch (const std::invalid_argument&) {
                co_return "invalid";
            } catch (const std::runtime_error&) {
                co_return "runtime";
            }
            co_return "no error";
        };
        EXPECT_EQ(runTask(loop, body), c.expectedType);
        // A failure must release its count as a success does, or the loop would go on waiting for
        // work that is over.
        EXPECT_EQ(loop.externalWork(), 0u);
    }
}

TEST(ExternalOperation, CancellationRunsTheHookEndsTheWaitAndDropsTheLateCompletion) {
    VirtualLoop loop;
    Trace trace(loop);
    std::optional<Completion<std::string>> pending;
    int hookRuns = 0;
    bool hookOnLoop = false;
    auto session = spawn(loop, [&]() -> Task<> {
        try {
            // The copy in pending keeps the operation open after the start function returns;
            // without it the operation would count as abandoned.
            co_await externalOperation<std::string>([&](Completion<std::string> done) { pending = done; },
                                                    [&] {
                                                        ++hookRuns;
                                                        hookOnLoop = loop.isLoopThread();
                                                    });
            trace.add("reply used");
        } catch (const Cancelled&) {
            trace.add("cancelled");
        }
    });
    loop.runReady();
    EXPECT_EQ(loop.externalWork(), 1u);
    session.cancel();
    // These checks come before the loop runs again: the hook has run inside cancel() itself, on
    // this thread, and the work is no longer counted. The task needs to have ended only after the
    // next runReady().
    EXPECT_EQ(hookRuns, 1);
    EXPECT_TRUE(hookOnLoop);
    EXPECT_EQ(loop.externalWork(), 0u);
    loop.runReady();
    EXPECT_TRUE(session.done());

    // pending still holds its copy, so a worker that knows nothing of the cancellation can make
    // its call; it is told false and the reply goes nowhere.
    std::thread late([&] { EXPECT_FALSE(pending->complete("too late")); });
    late.join();
    // Letting the last copy go after the end must neither run the hook again nor report an
    // abandoned operation. The extra second gives a stray job time to show.
    pending.reset();
    loop.advance(1s);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"cancelled@0"}));
}

// The queue holds the task's start, then the cancellation. The start completes with 5 at once, and
// that delivery is queued third, so cancel() meets an operation that is complete and a task that
// has not resumed. The task sees Cancelled and the 5 is lost, but the hook stays silent because
// there is nothing left to stop.
TEST(ExternalOperation, ACompletionQueuedBeforeTheCancellationIsDropped) {
    VirtualLoop loop;
    Trace trace(loop);
    int hookRuns = 0;
    auto session = spawn(loop, [&]() -> Task<> {
        try {
            const int v = co_await externalOperation<int>([](Completion<int> done) { done.complete(5); },
                                                          [&] { ++hookRuns; });
            trace.add("got " + std::to_string(v));
        } catch (const Cancelled&) {
            trace.add("cancelled");
        }
    });
    loop.post([&] { session.cancel(); });  // runs after the start, before the queued completion
    loop.runReady();
    EXPECT_EQ(hookRuns, 0);  // the operation had already completed
    EXPECT_EQ(trace.events(), (std::vector<std::string>{"cancelled@0"}));
}

TEST(ExternalOperation, ACancelledTaskDoesNotStartTheOperation) {
    VirtualLoop loop;
    bool started = false;
    auto session = spawn(loop, [&]() -> Task<> {
        try {
            co_await sleepFor(1s);
        } catch (const Cancelled&) {
        }
        // Catching Cancelled above does not clear the cancellation. This wait throws it again
        // before calling the start function, and as nothing catches it here it becomes the task's
        // result.
        co_await externalOperation<int>([&](Completion<int>) { started = true; });
    });
    loop.runReady();
    session.cancel();
    loop.runReady();
    EXPECT_THROW(session.result(), Cancelled);
    EXPECT_FALSE(started);
    EXPECT_EQ(loop.externalWork(), 0u);
}

TEST(ExternalOperation, VirtualTimeStandsStillWhileWorkIsOutstanding) {
    // A real worker answering after some real time still beats a virtual watchdog of 1 ms:
    // the loop waits for the worker instead of moving time.
    VirtualLoop loop;
    Worker worker;
    auto body = [&]() -> Task<std::string> {
        auto group = co_await TaskGroup<std::string>::open();
        group.add([&]() -> Task<std::string> {
            co_return co_await externalOperation<std::string>([&](Completion<std::string> done) {
                worker.submit([done] {
                    std::this_thread::sleep_for(30ms);
                    done.complete("reply");
                });
            });
        });
        group.add([]() -> Task<std::string> {
            co_await sleepFor(1ms);
            co_return "watchdog";
        });
        const auto first = co_await group.next();
        // The watchdog is still asleep at this point. Without the cancellation join() would wait
        // for it and virtual time would move to 1 ms, failing the elapsed check below.
        group.cancelAll();
        co_await group.join();
        // Two children were added and one result taken, so the optional holds a value.
        co_return *first;
    };
    EXPECT_EQ(runTask(loop, body), "reply");
    EXPECT_EQ(elapsedMs(loop), 0);
    EXPECT_TRUE(worker.ranOnWorker());
}

TEST(ExternalOperation, VoidOperations) {
    VirtualLoop loop;
    auto body = []() -> Task<bool> {
        // The void form completes without a value, here from inside the start function, so neither
        // another thread nor a timer is involved.
        co_await externalOperation<void>([](Completion<void> done) { done.complete(); });
        co_return true;
    };
    EXPECT_TRUE(runTask(loop, body));
}

}  // namespace
}  // namespace kestrovan
