/*
 * Chooses the machine's brightness backend, a real backlight if one opens and a remembered value
 * otherwise, and holds the clamping they share.
 */
#include "KestrovanLive/platform/display/ScreenBrightness.h"

#include "KestrovanLive/platform/display/BacklightBrightness.h"

#include <algorithm>
#include <cmath>

namespace kestrovan {

// NaN needs its own case because std::clamp would pass it through, and rounding it to a level has
// no defined result.
double clampBrightness(double value) noexcept { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

RecordedBrightness::RecordedBrightness(double initial) : value_(clampBrightness(initial)) {}

void RecordedBrightness::setBrightness(double value) { value_ = clampBrightness(value); }

std::unique_ptr<ScreenBrightness> ScreenBrightness::standard(const std::filesystem::path& backlightRoot) {
    if (auto backlight = BacklightBrightness::open(backlightRoot)) return backlight;
    return std::make_unique<RecordedBrightness>();
}

}  // namespace kestrovan
