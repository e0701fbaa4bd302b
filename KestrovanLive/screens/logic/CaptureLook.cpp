/*
 * Maps the session's published state and the animation values to what the capture screen draws,
 * with functions that keep nothing between calls. The phase decides which pieces show, an optional
 * flash colour takes over the background and card, and the animation values become scales and
 * offsets. CaptureAnimations takes its success, guide and tile-key tests and several end values
 * from here, so changing such a rule also changes when animations start or where they end.
 */
#include "KestrovanLive/screens/logic/CaptureLook.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrovan {

using Phase = LivenessController::Phase;

bool isBrightColor(const Color& color) noexcept {
    // Opacity plays no part. Pure green gives 0.587 and counts as dark; pure yellow gives 0.886
    // and counts as bright.
    return 0.299 * color.red + 0.587 * color.green + 0.114 * color.blue > 0.6;
}

bool isSuccessState(Phase phase, const std::optional<std::string>& outcome) noexcept {
    if (phase == Phase::submit) return true;
    // A done phase with no outcome, or with another one, is not a success.
    return phase == Phase::done && outcome && (*outcome == "live" || *outcome == "captured");
}

bool guideVisible(Phase phase, const std::optional<std::string>& dir) noexcept {
    if (phase != Phase::action || !dir) return false;
    return *dir == "right" || *dir == "left" || *dir == "up" || *dir == "down";
}

std::string tileKey(Phase phase, const std::optional<std::string>& dir, std::int64_t step) {
    std::string key(phaseName(phase));
    key += '|';
    // An absent direction and an empty one give the same key, so switching between them starts no
    // new tile period.
    key += dir.value_or("");
    key += '|';
    key += std::to_string(step);
    return key;
}

Color backgroundColor(const std::optional<Color>& flash, const Color& page) noexcept { return flash.value_or(page); }

Color cardColor(const std::optional<Color>& flash, const Color& stage) noexcept { return flash.value_or(stage); }

Color titleColor(const std::optional<Color>& flash) noexcept {
    if (flash && !isBrightColor(*flash)) return Color::white();
    return capture_palette::navy;
}

Color hintColor(bool wrong, bool alert, const Color& error) noexcept { return wrong || alert ? error : Color::black(); }

GuideColors tileGuideColors(const GuideColors& colors, bool wrong, const Color& error) {
    GuideColors tile = colors;
    if (wrong) tile.accent = error;
    return tile;
}

bool showsStageDots(Phase phase) noexcept { return phase != Phase::done && phase != Phase::error; }

std::int64_t stageDotsSteps(Phase phase, std::int64_t steps) noexcept {
    return phase == Phase::submit || phase == Phase::position ? 0 : steps;
}

bool showsPoseDebug(bool debugPose, Phase phase, const std::string& poseDebug) noexcept {
    return debugPose && phase == Phase::action && !poseDebug.empty();
}

bool showsBestImage(Phase phase) noexcept {
    return phase == Phase::done || phase == Phase::submit || phase == Phase::error;
}

double previewScale(double positionScore) noexcept {
    // NaN is caught first because clamp would pass it through, its comparisons with NaN being
    // false. A score of 0.5 gives a scale of 1.11.
    const double score = std::isnan(positionScore) ? 0.0 : std::clamp(positionScore, 0.0, 1.0);
    return 1 + 0.22 * score;
}

// 191.75 is half the window height plus half the band height, (295 + 88.5) / 2. At both ends the
// band lies just outside the window, so the jump of the sweep from 1 back to 0 is not seen.
double scanBandOffset(double sweep) noexcept { return sweep * 383.5 - 191.75; }

double stageScale(Phase phase, double breathe, double hit) noexcept {
    // The pulse adds to the breath rather than multiplying it, so the two together peak at 1.063.
    const double base = phase == Phase::position ? 1 + 0.018 * breathe : 1.0;
    return base + 0.045 * hit;
}

double stageShift(double shake) noexcept { return 6 * shake; }

double tileScaleFor(bool large) noexcept { return large ? 1.0 : 0.62; }

double tileOffsetFor(bool large) noexcept { return large ? 0.0 : 90.0; }

double hintMinimumHeight(double hintSize) noexcept { return hintSize * 2.8; }

Color mix(const Color& a, const Color& b, double t) noexcept {
    // Clamping keeps a t outside 0..1 from pushing channels beyond the two colours.
    const double k = std::clamp(t, 0.0, 1.0);
    return {a.red + (b.red - a.red) * k, a.green + (b.green - a.green) * k, a.blue + (b.blue - a.blue) * k,
            a.opacity + (b.opacity - a.opacity) * k};
}

}  // namespace kestrovan
