/*
 * Turns raw device-motion samples into smoothed movement levels and an attitude in degrees, then
 * grades them against a baseline attitude. The motion source calls onMotion on the main loop,
 * which updates the fields that tilt and stability read later. Since no lock guards those fields,
 * the entry points that change them first require the loop's thread. A null source is tolerated:
 * it counts as unavailable, and stopping skips it.
 */
#include "KestrovanLive/capture/MotionMonitor.h"

#include "KestrovanLive/platform/runtime/ThreadAffinity.h"
#include "KestrovanLive/platform/sensors/IioMotionSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovan {
namespace {

double magnitude(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float degrees(double radians) { return static_cast<float>(radians * 180.0 / std::numbers::pi); }

// Angular distance in 0...180 for angles in -180...180; other inputs are not folded further.
float axisDistance(float current, float baseline) {
    // Takes the short way round the circle: 170 against -170 differs by 340, which becomes 20.
    float d = std::fabs(current - baseline);
    if (d > 180) d = 360 - d;
    return d;
}

}  // namespace

MotionMonitor::MotionMonitor(MainLoop& loop) : MotionMonitor(loop, std::make_unique<IioMotionSource>()) {}

MotionMonitor::MotionMonitor(MainLoop& loop, std::unique_ptr<MotionSource> manager)
    : loop_(loop), manager_(std::move(manager)) {}

// The update callback holds a bare this, so updates must end before the members go.
MotionMonitor::~MotionMonitor() {
    if (manager_) manager_->stopDeviceMotionUpdates();
}

bool MotionMonitor::available() const { return manager_ && manager_->isDeviceMotionAvailable(); }

void MotionMonitor::start() {
    requireLoopThread(loop_, "MotionMonitor::start");
    if (!available()) return;
    manager_->startDeviceMotionUpdates(loop_, updateInterval,
                                       [this](const std::optional<DeviceMotion>& sample) { onMotion(sample); });
}

void MotionMonitor::stop() {
    requireLoopThread(loop_, "MotionMonitor::stop");
    if (manager_) manager_->stopDeviceMotionUpdates();
    // Clearing the levels keeps old movement out of the averages when updates start again.
    motionLevel_ = 0;
    accel_ = 0;
}

void MotionMonitor::onMotion(const std::optional<DeviceMotion>& sample) {
    requireLoopThread(loop_, "MotionMonitor update");
    if (!sample) return;
    const auto r = static_cast<float>(magnitude(sample->rotationRate));
    const auto a = static_cast<float>(magnitude(sample->userAcceleration));
    const Attitude& att = sample->attitude;
    // A sample with a non-finite component would poison the smoothed levels for good.
    if (!std::isfinite(r) || !std::isfinite(a) || !std::isfinite(att.yaw) || !std::isfinite(att.pitch) ||
        !std::isfinite(att.roll))
        return;
    // Steady rotation of 2 rad/s gives 0.4, 0.72, 0.976 and 1.18 from rest, so the fourth sample
    // is the first to pass the hard limit of 1.
    motionLevel_ = 0.2f * r + 0.8f * motionLevel_;
    accel_ = 0.3f * a + 0.7f * accel_;
    yaw_ = degrees(att.yaw);
    pitch_ = degrees(att.pitch);
    roll_ = degrees(att.roll);
}

float MotionMonitor::tilt(float fromYaw, float pitch, float roll) const {
    return std::max({axisDistance(yaw_, fromYaw), axisDistance(pitch_, pitch), axisDistance(roll_, roll)});
}

// The hard limits are tested first because such values also pass the soft ones. Comparisons are
// strict: with low levels, a tilt of exactly 12 is soft and exactly 5 is stable.
MotionMonitor::Stability MotionMonitor::stability(float fromYaw, float pitch, float roll) const {
    const float t = tilt(fromYaw, pitch, roll);
    if (motionLevel_ > 1 || accel_ > 0.55f || t > 12) return Stability::hard;
    if (t > 5 || accel_ > 0.22f || motionLevel_ > 0.35f) return Stability::soft;
    return Stability::stable;
}

}  // namespace kestrovan
