#pragma once
// One three-axis channel group of a Linux IIO device, read through sysfs.

#include "KestrovanLive/platform/sensors/DeviceMotion.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrovan {

/// The x, y and z channels of one kind ("accel", "anglvel") of an IIO device folder
/// (/sys/bus/iio/devices/iio:deviceN). A reading is (raw + offset) × scale per axis,
/// turned into the device's frame by the mount matrix when the driver gives one.
class IioAxes {
public:
    /// The channels of `kind` in `device`: each axis needs "in_<kind>_<axis>_raw" and a scale
    /// ("in_<kind>_<axis>_scale", else "in_<kind>_scale"); offsets default to 0; the mount
    /// matrix ("in_<kind>_mount_matrix", else "mount_matrix") to none. None when a raw file or
    /// a scale is missing, or a scale or offset is not a finite number.
    static std::optional<IioAxes> find(const std::filesystem::path& device, std::string_view kind);

    /// The current reading in the driver's units (m/s² for "accel", rad/s for "anglvel");
    /// none when a raw value cannot be read or is not an integer.
    std::optional<Vector3> read() const;

    /// Parses a mount matrix text, "a, b, c; d, e, f; g, h, i" (rows; spaces optional).
    static std::optional<std::array<double, 9>> parseMountMatrix(std::string_view text);

    /// Parses one sysfs number (surrounding white space allowed); none when not finite.
    static std::optional<double> parseNumber(std::string_view text);

private:
    std::array<std::filesystem::path, 3> raw_;
    std::array<double, 3> offset_{};
    std::array<double, 3> scale_{};
    std::optional<std::array<double, 9>> mount_;
};

}  // namespace kestrovan
