#pragma once
// A fake V4L2 webcam that delivers its numbered frames at a camera's pace, for the benchmarks
// of the time from a frame leaving the device to its face state reaching the main loop.

#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "tests/camera/FakeV4l2.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

using Clock = std::chrono::steady_clock;

/// Frame number -> when that frame left the device.
using Departures = std::map<std::uint64_t, Clock::time_point>;

/// Produces `frames` frames on `node` of `io`, one every `interval`, noting in `left` (under
/// `lock`) when each left, while `loop` runs its jobs (for at most `limit`); then runs the
/// loop a little longer so that the last frames reach it.
inline void feedAtCameraPace(kestrovan::RunLoop& loop, kestrovan::camera_testing::FakeV4l2& io, const std::string& node,
                             int frames, Clock::duration interval, std::mutex& lock, Departures& left,
                             std::chrono::milliseconds limit) {
    std::atomic<bool> done = false;
    std::thread camera([&] {
        auto due = Clock::now();
        for (int i = 0; i < frames; ++i) {
            std::this_thread::sleep_until(due);
            {
                std::lock_guard guard(lock);
                left[static_cast<std::uint64_t>(i)] = Clock::now();
            }
            io.produce(node, 1);
            due += interval;
        }
        done = true;
        loop.post([] {});  // wakes the loop to see it
    });
    loop.runUntil([&] { return done.load(); }, limit);
    camera.join();
    loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
}

}  // namespace bench
