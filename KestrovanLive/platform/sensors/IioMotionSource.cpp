/*
 * Picks an accelerometer and a gyroscope at construction, then feeds their paired readings and the
 * time between them to the attitude filter on each update.
 */
#include "KestrovanLive/platform/sensors/IioMotionSource.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

namespace kestrovan {

IioMotionSource::IioMotionSource(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> devices;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("iio:device")) devices.push_back(it->path());
    }
    // Directory order is unspecified, so sorting makes the choice repeatable. The order is
    // textual: "iio:device10" comes before "iio:device2".
    std::sort(devices.begin(), devices.end());
    for (const auto& device : devices) {
        if (!accel_) accel_ = IioAxes::find(device, "accel");
        if (!gyro_) gyro_ = IioAxes::find(device, "anglvel");
    }
}

bool IioMotionSource::isDeviceMotionAvailable() const { return accel_.has_value() && gyro_.has_value(); }

void IioMotionSource::updatesStarting() {
    filter_.reset();
    // Without this, the first step of a new run would measure its time from the previous run.
    last_.reset();
}

std::optional<DeviceMotion> IioMotionSource::readSample(LoopTime now) {
    const auto accel = accel_->read();
    const auto rate = gyro_->read();
    if (!accel || !rate) return std::nullopt;
    const double dt = last_ ? std::chrono::duration<double>(now - *last_).count() : 0.0;
    // Set after both reads succeed, so a failed update's time goes into the next step: at 20 ms
    // intervals, one failure makes it about 40 ms.
    last_ = now;
    const Vector3 g{accel->x / standardGravity, accel->y / standardGravity, accel->z / standardGravity};
    return filter_.update(g, *rate, dt);
}

}  // namespace kestrovan
