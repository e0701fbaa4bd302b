#pragma once
// Smoothed device-motion levels and attitude, for keeping the phone still during capture.

#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/platform/sensors/MotionSource.h"

#include <memory>
#include <optional>

namespace kestrovan {

/// Samples device motion 30 times a second on the main loop and keeps smoothed levels of
/// rotation and acceleration and the latest attitude. Main loop only; no lock.
class MotionMonitor {
public:
    /// How much the phone moves, relative to a baseline attitude.
    enum class Stability { stable, soft, hard };

    /// Time between two updates (1/30 s).
    static constexpr Duration updateInterval{33'333'333};

    /// A monitor over this machine's IIO sensors, updating on `loop`. Starts nothing.
    explicit MotionMonitor(MainLoop& loop);
    /// A monitor over `manager` (a scripted source in tests). Starts nothing.
    MotionMonitor(MainLoop& loop, std::unique_ptr<MotionSource> manager);
    /// Stops the updates.
    ~MotionMonitor();

    MotionMonitor(const MotionMonitor&) = delete;
    MotionMonitor& operator=(const MotionMonitor&) = delete;

    /// Starts updates when device motion is available; otherwise does nothing.
    void start();
    /// Stops updates and sets `motionLevel` and `accel` to 0; the attitude keeps its values.
    void stop();

    /// Whether device motion is available.
    bool available() const;

    /// Smoothed magnitude of the rotation rate, rad/s.
    float motionLevel() const { return motionLevel_; }
    /// Smoothed magnitude of the user acceleration, g.
    float accel() const { return accel_; }
    /// Latest attitude, degrees.
    float yaw() const { return yaw_; }
    float pitch() const { return pitch_; }
    float roll() const { return roll_; }

    /// The largest of the three angular distances (each 0 to 180 degrees) between the current
    /// attitude and the baseline.
    float tilt(float fromYaw, float pitch, float roll) const;

    /// `hard` when motionLevel > 1, accel > 0.55 or the tilt > 12; else `soft` when the
    /// tilt > 5, accel > 0.22 or motionLevel > 0.35; else `stable`.
    Stability stability(float fromYaw, float pitch, float roll) const;

private:
    void onMotion(const std::optional<DeviceMotion>& sample);

    MainLoop& loop_;
    std::unique_ptr<MotionSource> manager_;
    float motionLevel_ = 0;
    float accel_ = 0;
    float yaw_ = 0;
    float pitch_ = 0;
    float roll_ = 0;
};

}  // namespace kestrovan
