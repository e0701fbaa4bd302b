/*
 * Replays queued samples in order, then repeats the held one.
 */
#include "KestrovanLive/platform/sensors/ScriptedMotionSource.h"

namespace kestrovan {

void ScriptedMotionSource::queue(const std::vector<std::optional<DeviceMotion>>& samples) {
    queued_.insert(queued_.end(), samples.begin(), samples.end());
}

std::optional<DeviceMotion> ScriptedMotionSource::readSample(LoopTime) {
    ++updates_;
    if (queued_.empty()) return held_;
    // A queued none is delivered as it is; it does not fall back to `held_`.
    auto sample = queued_.front();
    queued_.pop_front();
    return sample;
}

}  // namespace kestrovan
