// Destroying a loop with tasks suspended in every kind of wait: frames are destroyed once,
// nothing runs after its wait, and late completions from other threads are harmless.
// Leaks and freed memory show under the sanitizer build.

#include "KestrovanLive/platform/runtime/ExternalOperation.h"
#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskGroup.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/runtime/WithTimeout.h"
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kestrovan {
namespace {

using namespace test;

/// Tasks suspended in each kind of wait, all holding a frame guard.
struct Suspended {
    // A Suspended must be declared outside the loop's scope: the guards in the frames write to
    // this counter while the loop is being destroyed, and the tests read it afterwards.
    LiveCounter frames;
    int resumedAfterWait = 0;
    std::optional<Completion<std::string>> pending;
    int hookRuns = 0;
    TaskHandle<std::string> request;
    std::vector<TaskHandle<void>> handles;

    Task<std::string> sleeper(Duration delay) {
        // The guard is a local of the coroutine, so it counts from the moment the body starts
        // until the frame is destroyed. A task that never starts is not counted.
        LiveCounter::Guard guard(frames);
        co_await sleepFor(delay);
        ++resumedAfterWait;
        co_return "slept";
    }

    void start(MainLoop& loop) {
        request = spawn(loop, sleeper(1h));
        // The lambda is handed over uncalled. A coroutine lambda reads its captures through the
        // closure object, and if it were called here that temporary would be gone by the time the
        // body resumed and used this.
        handles.push_back(spawn(loop, [this]() -> Task<> {
            LiveCounter::Guard guard(frames);
            co_await sleeper(2h);  // nested
            ++resumedAfterWait;
        }));
        // Here both sides of a wait are suspended at shutdown: this task and the request it waits
        // for.
        handles.push_back(spawn(loop, [this]() -> Task<> {
            LiveCounter::Guard guard(frames);
            co_await request.value();
            ++resumedAfterWait;
        }));
        handles.push_back(spawn(loop, [this]() -> Task<> {
            LiveCounter::Guard guard(frames);
            // The group is a local of this frame, so destroying the frame has to take the two
            // sleeping children with it.
            auto group = co_await TaskGroup<std::string>::open();
            group.add(sleeper(3h));
            group.add(sleeper(4h));
            co_await group.next();
            ++resumedAfterWait;
        }));
        handles.push_back(spawn(loop, [this]() -> Task<> {
            LiveCounter::Guard guard(frames);
            co_await withTimeout(5h, sleeper(6h));
            ++resumedAfterWait;
        }));
        // Setting pending is what ends the tests' runUntil(), so the tasks queued earlier have
        // reached their waits by then. The task below must still be in the queue, or it would
        // raise resumedAfterWait.
        handles.push_back(spawn(loop, [this]() -> Task<> {
            LiveCounter::Guard guard(frames);
            co_await externalOperation<std::string>([this](Completion<std::string> done) { pending = done; },
                                                    [this] { ++hookRuns; });
            ++resumedAfterWait;
        }));
        handles.push_back(spawn(loop, [this]() -> Task<> {  // queued last: never started
            LiveCounter::Guard guard(frames);
            ++resumedAfterWait;
            co_return;
        }));
    }
};

TEST(Shutdown, DestroyingAVirtualLoopDestroysEverySuspendedTask) {
    Suspended tasks;
    {
        VirtualLoop loop;
        tasks.start(loop);
        loop.runUntil([&] { return tasks.pending.has_value(); });
        EXPECT_GT(tasks.frames.live(), 0);
    }
    EXPECT_EQ(tasks.frames.live(), 0);
    EXPECT_EQ(tasks.resumedAfterWait, 0);
    EXPECT_EQ(tasks.hookRuns, 1);          // the external operation was told to stop
    // The handles outlive the loop and must stay usable: a task destroyed with its loop counts as
    // done, and asking for its result throws Cancelled because no value was ever produced.
    for (const auto& handle : tasks.handles) {
        EXPECT_TRUE(handle.done());
        handle.cancel();  // harmless
    }
    EXPECT_THROW(tasks.request.result(), Cancelled);

    // A worker completing after the loop is gone: dropped.
    std::thread late([&] { EXPECT_FALSE(tasks.pending->complete("late reply")); });
    late.join();
    tasks.pending.reset();
}

TEST(Shutdown, DestroyingARunLoopDestroysEverySuspendedTask) {
    Suspended tasks;
    {
        RunLoop loop;
        tasks.start(loop);
        // The 10 s are real time and only bound a hang. Should they run out before the operation
        // started, hookRuns would be 0 and the check below would fail.
        loop.runUntil([&] { return tasks.pending.has_value(); }, 10s);
    }
    EXPECT_EQ(tasks.frames.live(), 0);
    EXPECT_EQ(tasks.hookRuns, 1);
}

TEST(Shutdown, ACompletionFromAWorkerRacingTheLoopsEndIsSafe) {
    for (int round = 0; round < 20; ++round) {
        // Declared outside the block so that it can be joined after the loop has gone. complete(1)
        // may then land before, during or after the loop's destruction; twenty rounds give these
        // orders a chance, and no result is checked because each of them is allowed.
        std::thread worker;
        {
            VirtualLoop loop;
            auto task = spawn(loop, [&]() -> Task<> {
                co_await externalOperation<int>([&](Completion<int> done) {
                    worker = std::thread([done] { done.complete(1); });
                });
            });
            loop.runReady();
        }
        worker.join();
    }
}

TEST(Shutdown, SpawningWhileTheLoopShutsDownDestroysTheNewTask) {
    LiveCounter frames;
    TaskHandle<int> spawnedLate;
    {
        VirtualLoop loop;
        // A local of the suspended task, so its destructor runs when the loop's own destructor
        // destroys that frame, and spawn() meets a loop that is already shutting down. The new
        // task must not run later, since its lambda captures this from an object about to vanish;
        // it has to end as cancelled.
        struct SpawnOnDestroy {
            VirtualLoop& loop;
            LiveCounter& frames;
            TaskHandle<int>& out;
            ~SpawnOnDestroy() {
                out = spawn(loop, [this]() -> Task<int> {
                    LiveCounter::Guard guard(frames);
                    co_return 1;
                });
            }
        };
        auto task = spawn(loop, [&]() -> Task<> {
            SpawnOnDestroy spawner{loop, frames, spawnedLate};
            co_await sleepFor(1h);
        });
        loop.runReady();
    }
    EXPECT_TRUE(spawnedLate.done());
    EXPECT_THROW(spawnedLate.result(), Cancelled);
    EXPECT_EQ(frames.live(), 0);
}

}  // namespace
}  // namespace kestrovan
