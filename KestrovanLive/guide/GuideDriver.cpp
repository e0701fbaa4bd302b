/*
 * Turns the requested direction, the progress and the time between requests into a smoothed frame
 * position. Each request measures its time step, picks a target inside the current clip and moves
 * `pos` part of the way there.
 */
#include "KestrovanLive/guide/GuideDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrovan {

const std::map<std::string, GuideDriver::Clip, std::less<>>& GuideDriver::clipTable() {
    static const std::map<std::string, Clip, std::less<>> table{
        {"right", {90, 120, 198}},
        {"left", {240, 276, 342}},
        {"up", {396, 420, 498}},
        {"down", {540, 576, 654}},
    };
    return table;
}

std::int64_t GuideDriver::frameIndex(LoopTime now) {
    double dt = 0;
    if (clock) {
        const double d = std::chrono::duration<double>(now - *clock).count();
        dt = d >= 0 ? std::min(d, maxStep) : 0;
    }
    clock = now;

    const auto& table = clipTable();
    const auto found = dir ? table.find(*dir) : table.end();
    if (found != table.end()) {
        const Clip& clip = found->second;
        if (last != dir) {
            last = dir;
            pos = clip.start;
            demo = 0;
        }
        double target;
        if (progress > scrubThreshold && !wrong) {
            demo = 0;
            // Full progress aims six frames past the peak: for "right", progress 0.5 gives 90 + 36
            // × 0.5 = 108.
            target = clip.start + (clip.peak + 6 - clip.start) * std::min(progress, 1.0);
        } else {
            demo += dt;
            const double span = clip.loopEnd - clip.start;
            // For "right" one cycle is 108 + 18.2 frames: after 5 s, 130 wraps to 3.8 and the
            // target is 93.8.
            target = clip.start + std::min(span, std::fmod(demo * demoRate, span + demoHold));
        }
        pos += (target - pos) * std::min(dt * smoothing, 1.0);
    }
    return static_cast<std::int64_t>(std::trunc(pos));
}

}  // namespace kestrovan
