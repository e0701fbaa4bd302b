#include "KestrovanLive/platform/sensors/AttitudeFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovan {
namespace {

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// a wrapped into (-pi, pi].
double wrap(double a) {
    a = std::remainder(a, 2 * std::numbers::pi);
    return a <= -std::numbers::pi ? a + 2 * std::numbers::pi : a;
}

// The weighted mean of two angles along the shorter way between them.
double blend(double integrated, double measured, double weight) {
    return wrap(measured + weight * wrap(integrated - measured));
}

}  // namespace

std::optional<DeviceMotion> AttitudeFilter::update(const Vector3& a, const Vector3& w, double dtSeconds) {
    const double norm = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (!finite(a) || !finite(w) || !std::isfinite(norm) || norm == 0) return std::nullopt;

    // Tilt of the measured gravity: pitch about x, roll about y.
    const double measuredPitch = std::atan2(a.y, a.z);
    const double measuredRoll = std::atan2(-a.x, std::sqrt(a.y * a.y + a.z * a.z));
    if (!started_) {
        attitude_ = Attitude{0, measuredPitch, measuredRoll};
        started_ = true;
    } else {
        const double dt = std::isfinite(dtSeconds) ? std::clamp(dtSeconds, 0.0, maxStepSeconds) : 0.0;
        attitude_.pitch = blend(attitude_.pitch + w.x * dt, measuredPitch, gyroWeight);
        attitude_.roll = blend(attitude_.roll + w.y * dt, measuredRoll, gyroWeight);
        attitude_.yaw = wrap(attitude_.yaw + w.z * dt);
    }

    // What the accelerometer reads at rest in the estimated attitude.
    const double cr = std::cos(attitude_.roll);
    const Vector3 gravity{-std::sin(attitude_.roll), std::sin(attitude_.pitch) * cr, std::cos(attitude_.pitch) * cr};

    DeviceMotion motion;
    motion.rotationRate = w;
    motion.userAcceleration = Vector3{a.x - gravity.x, a.y - gravity.y, a.z - gravity.z};
    motion.attitude = attitude_;
    return motion;
}

}  // namespace kestrovan
