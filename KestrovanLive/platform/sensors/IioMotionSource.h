#pragma once
// The Linux motion source: an IIO accelerometer and gyroscope read through sysfs.

#include "KestrovanLive/platform/sensors/AttitudeFilter.h"
#include "KestrovanLive/platform/sensors/IioAxes.h"
#include "KestrovanLive/platform/sensors/MotionSource.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrovan {

/// Device motion from the first IIO device (in name order) under the root that has
/// accelerometer channels and the first that has gyroscope channels (they may be one
/// device). Available only when both are found at construction. Each update reads the six
/// raw values on the loop thread and runs them through an `AttitudeFilter`; an update whose
/// values cannot be read delivers none.
class IioMotionSource final : public PolledMotionSource {
public:
    static constexpr std::string_view defaultRoot = "/sys/bus/iio/devices";
    static constexpr double standardGravity = 9.80665;  ///< m/s² in one g

    explicit IioMotionSource(const std::filesystem::path& root = std::filesystem::path(defaultRoot));

    bool isDeviceMotionAvailable() const override;

private:
    std::optional<DeviceMotion> readSample(LoopTime now) override;
    void updatesStarting() override;

    std::optional<IioAxes> accel_;
    std::optional<IioAxes> gyro_;
    AttitudeFilter filter_;
    std::optional<LoopTime> last_;
};

}  // namespace kestrovan
