#pragma once
// Turning raw accelerometer and gyroscope readings into device motion.

#include "KestrovanLive/platform/sensors/DeviceMotion.h"

#include <optional>

namespace kestrovan {

/// A complementary filter. Pitch and roll follow the integrated rotation rate, pulled
/// towards the tilt of the measured gravity; yaw is the integrated rotation about z
/// (relative to where the filter started). The gravity that the estimated attitude implies
/// is subtracted from the acceleration to give the user acceleration.
///
/// Axes: the accelerometer reads +1 g along z when the device lies flat, face up.
class AttitudeFilter {
public:
    /// Share of the integrated estimate in each step; the rest comes from gravity.
    static constexpr double gyroWeight = 0.98;
    /// Longest step integrated; a longer gap (a stall) counts as this long.
    static constexpr double maxStepSeconds = 0.2;

    /// One step: `acceleration` in g as the accelerometer reads it, `rotationRate` in
    /// radians per second, `dtSeconds` since the previous step (ignored on the first).
    /// None when the acceleration is not a finite, non-zero vector or the rate is not finite.
    std::optional<DeviceMotion> update(const Vector3& acceleration, const Vector3& rotationRate, double dtSeconds);

    /// Forgets the attitude; the next step starts from the measured tilt and yaw 0.
    void reset() { started_ = false; }

private:
    bool started_ = false;
    Attitude attitude_;
};

}  // namespace kestrovan
