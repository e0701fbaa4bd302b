#pragma once
// A motion source for tests: the samples come from a script.

#include "KestrovanLive/platform/sensors/MotionSource.h"

#include <deque>
#include <optional>
#include <vector>

namespace kestrovan {

/// Reports scripted samples on the loop's timer. Each update takes the next queued sample;
/// when the queue is empty it reports the held sample (`hold`), none at first.
class ScriptedMotionSource final : public PolledMotionSource {
public:
    explicit ScriptedMotionSource(bool available = true) : available_(available) {}

    bool isDeviceMotionAvailable() const override { return available_; }

    /// Queues samples for the next updates, one per update (none: an update without a sample).
    void queue(const std::vector<std::optional<DeviceMotion>>& samples);
    /// The sample of every update once the queue is empty.
    void hold(std::optional<DeviceMotion> sample) { held_ = sample; }

    /// Updates delivered so far.
    int updates() const { return updates_; }

private:
    std::optional<DeviceMotion> readSample(LoopTime now) override;

    bool available_;
    std::deque<std::optional<DeviceMotion>> queued_;
    std::optional<DeviceMotion> held_;
    int updates_ = 0;
};

}  // namespace kestrovan
