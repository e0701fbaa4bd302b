// The battery reader on an arbitrary power-supply folder: the input lays out the folder
// (see FuzzFolder.h), e.g. "== BAT0/type\nBattery\n== BAT0/capacity\n87\n". A known level
// is a number from 0 to 1.
#include "FuzzFolder.h"

#include "KestrovanLive/capture/DeviceInfo.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kestrovan::fuzzing::FuzzFolder folder;
    folder.fill(std::string_view(reinterpret_cast<const char*>(data), size));
    const kestrovan::BatteryState battery = kestrovan::readBattery(folder.root());
    if (battery.level && !(std::isfinite(*battery.level) && *battery.level >= 0 && *battery.level <= 1)) std::abort();
    return 0;
}
