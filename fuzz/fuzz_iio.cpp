// The IIO attribute readers on arbitrary device folders: the input lays out a devices
// folder (see FuzzFolder.h), e.g. "== iio:device0/in_accel_x_raw\n-12\n== iio:device0/
// in_accel_scale\n0.009576\n". The motion source looks for its channels there; each
// device's accelerometer and gyroscope channels are found and read twice, and the readings
// go through the attitude filter as the motion source sends them (a motion it gives is
// finite). The number and matrix parsers also read the whole input: a number they give is
// finite.
#include "FuzzFolder.h"

#include "KestrovanLive/platform/sensors/AttitudeFilter.h"
#include "KestrovanLive/platform/sensors/IioAxes.h"
#include "KestrovanLive/platform/sensors/IioMotionSource.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace {

using namespace kestrovan;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::FuzzFolder folder;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    folder.fill(text);

    const IioMotionSource source(folder.root());
    (void)source.isDeviceMotionAvailable();

    std::error_code ec;
    for (const auto& device : std::filesystem::directory_iterator(folder.root(), ec)) {
        const auto accel = IioAxes::find(device.path(), "accel");
        const auto gyro = IioAxes::find(device.path(), "anglvel");
        if (!accel || !gyro) continue;
        AttitudeFilter filter;
        for (const double dt : {0.0, 0.05}) {
            const auto a = accel->read();
            const auto w = gyro->read();
            if (!a || !w) continue;
            const Vector3 g{a->x / IioMotionSource::standardGravity, a->y / IioMotionSource::standardGravity,
                            a->z / IioMotionSource::standardGravity};
            if (const auto motion = filter.update(g, *w, dt)) {
                for (const double v : {motion->userAcceleration.x, motion->userAcceleration.y,
                                       motion->userAcceleration.z, motion->attitude.yaw, motion->attitude.pitch,
                                       motion->attitude.roll}) {
                    require(std::isfinite(v));
                }
            }
        }
    }

    if (const auto number = IioAxes::parseNumber(text)) require(std::isfinite(*number));
    if (const auto matrix = IioAxes::parseMountMatrix(text)) {
        for (const double value : *matrix) require(std::isfinite(value));
    }
    return 0;
}
