// Cost of the runtime's building blocks in virtual time: queued jobs, sleeps, awaits,
// task-group races and external operations.

#include "KestrovanLive/platform/runtime/ExternalOperation.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/TaskGroup.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/runtime/WithTimeout.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

namespace {

using namespace kestrovan;
using namespace std::chrono_literals;

// The loop outlives the timed iterations. Each iteration queues its whole batch before runReady()
// runs it, so the time covers both posting and running.
void postAndRun(benchmark::State& state) {
    VirtualLoop loop;
    const auto jobs = state.range(0);
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < jobs; ++i) loop.post([&sum] { ++sum; });
        loop.runReady();
    }
    // The jobs reach sum by reference; passing it here keeps the additions from being dropped as
    // unused work.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * jobs);
}
BENCHMARK(postAndRun)->Arg(1)->Arg(1000);

// A 90 s position phase of 60 ms ticks: 1500 sleeps.
void sessionOfTicks(benchmark::State& state) {
    for (auto _ : state) {
        // A new loop per iteration restarts the virtual clock. On a reused loop elapsed() would
        // already be at 90 s, and the while would end without a single sleep.
        VirtualLoop loop;
        auto ticks = [&]() -> Task<int> {
            int n = 0;
            // The test precedes the sleep: after 1499 sleeps the clock stands at 89.94 s and one
            // more runs; after 1500 it stands at 90 s and the loop ends.
            while (loop.elapsed() < 90s) {
                co_await sleepFor(60ms);
                ++n;
            }
            co_return n;
        };
        benchmark::DoNotOptimize(runTask(loop, ticks));
    }
    state.SetItemsProcessed(state.iterations() * 1500);
}
BENCHMARK(sessionOfTicks);

Task<int> leaf(int v) { co_return v; }

void awaitChildTasks(benchmark::State& state) {
    VirtualLoop loop;
    const auto count = state.range(0);
    for (auto _ : state) {
        // A coroutine lambda's captures stay in the lambda object, not in the coroutine frame, so
        // body is a named local that outlives the runTask() call.
        auto body = [count]() -> Task<std::int64_t> {
            std::int64_t sum = 0;
            for (std::int64_t i = 0; i < count; ++i) sum += co_await leaf(1);
            co_return sum;
        };
        benchmark::DoNotOptimize(runTask(loop, body));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(awaitChildTasks)->Arg(1000);

// A group of n children that end at once: the cost per child stays flat as n grows when
// a finished child leaves the group in constant time.
void taskGroupOfChildren(benchmark::State& state) {
    VirtualLoop loop;
    const auto count = state.range(0);
    for (auto _ : state) {
        auto body = [count]() -> Task<std::int64_t> {
            auto group = co_await TaskGroup<int>::open();
            for (std::int64_t i = 0; i < count; ++i) group.add(leaf(1));
            // next() yields one child's result at a time and an empty optional when none are left,
            // which ends the loop; ten children give a sum of 10.
            std::int64_t sum = 0;
            while (const auto one = co_await group.next()) sum += *one;
            co_return sum;
        };
        benchmark::DoNotOptimize(runTask(loop, body));
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Complexity() fits the times against this n, over the sizes 10, 100, 1000 and 10000.
    state.SetComplexityN(count);
}
BENCHMARK(taskGroupOfChildren)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

// The session task's race: a short flow against a 90 s watchdog, then join.
void watchdogRace(benchmark::State& state) {
    VirtualLoop loop;
    for (auto _ : state) {
        auto session = []() -> Task<bool> {
            auto group = co_await TaskGroup<bool>::open();
            group.add([]() -> Task<bool> {
                co_await sleepFor(60ms);
                co_return true;
            });
            group.add([]() -> Task<bool> {
                // Cancelling the group ends this sleep with Cancelled; catching it lets the
                // watchdog finish normally with false.
                try {
                    co_await sleepFor(90s);
                } catch (const Cancelled&) {
                }
                co_return false;
            });
            // The 60 ms child finishes first, so first holds true. cancelAll() has to come before
            // join(), which would otherwise wait out the watchdog's 90 virtual seconds.
            const auto first = co_await group.next();
            group.cancelAll();
            co_await group.join();
            co_return first.value_or(false);
        };
        benchmark::DoNotOptimize(runTask(loop, session));
    }
}
BENCHMARK(watchdogRace);

void timeoutOverFinishedTask(benchmark::State& state) {
    VirtualLoop loop;
    auto token = spawn(loop, []() -> Task<std::optional<int>> { co_return 7; });
    // Runs the spawned task to its end before timing starts, so each timed read finds the 7
    // already there.
    loop.runReady();
    for (auto _ : state) {
        auto read = [&]() -> Task<std::optional<int>> { co_return co_await withTimeout(1.5, token); };
        benchmark::DoNotOptimize(runTask(loop, read));
    }
}
BENCHMARK(timeoutOverFinishedTask);

void externalOperationCompletedAtOnce(benchmark::State& state) {
    VirtualLoop loop;
    for (auto _ : state) {
        auto body = []() -> Task<int> {
            // The operation completes inside its own starter, so the result arrives before the
            // starter has returned.
            co_return co_await externalOperation<int>([](Completion<int> done) { done.complete(1); });
        };
        benchmark::DoNotOptimize(runTask(loop, body));
    }
}
BENCHMARK(externalOperationCompletedAtOnce);

}  // namespace

BENCHMARK_MAIN();
