#pragma once
// What the capture screen derives from the controller's published state: its fixed
// colours, the title, card and hint colours, which pieces show, and the stage's sizes.

#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/shared/Color.h"
#include "KestrovanLive/shared/GuideColors.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrovan {

/// The capture screen's fixed colours (sRGB, opaque).
namespace capture_palette {
/// Title on a light or absent flash colour.
inline constexpr Color navy = Color::srgb(0.059, 0.106, 0.176);
/// Ring for the outcome "referred".
inline constexpr Color amber = Color::srgb(0.961, 0.62, 0.043);
/// Ring while the face is outside the oval; far half of the direction ring.
inline constexpr Color ringGrey = Color::srgb(0.886, 0.914, 0.918);
/// Debug pose text.
inline constexpr Color slate = Color::srgb(0.392, 0.455, 0.545);
/// "On" stage dots and the success badge's disc.
inline constexpr Color stageGreen = Color::srgb(0.216, 0.698, 0.302);
/// "Off" stage dots and the scan band.
inline constexpr Color stageMint = Color::srgb(0.733, 0.969, 0.647);
/// Fill behind the camera preview or the best image.
inline constexpr Color previewBackdrop = Color::srgb(0.067, 0.094, 0.153);
}  // namespace capture_palette

/// The capture screen's fixed sizes, in points.
namespace capture_metrics {
inline constexpr double stageWidth = 254;
inline constexpr double stageHeight = 328;
inline constexpr double windowWidth = 216;
inline constexpr double windowHeight = 295;
/// The window is a stadium: half its width.
inline constexpr double windowRadius = 108;
inline constexpr double ringInset = 3;
inline constexpr double bandHeight = 88.5;
inline constexpr double tileWidth = 150;
inline constexpr double tileHeight = 163;
inline constexpr double badgeSize = 84;
inline constexpr double badgeGlyphSize = 36;
inline constexpr double cardCornerRadius = 10;
}  // namespace capture_metrics

/// Luminance 0.299 r + 0.587 g + 0.114 b above 0.6.
bool isBrightColor(const Color& color) noexcept;

/// The phase is submit, or done with the outcome "live" or "captured".
bool isSuccessState(LivenessController::Phase phase, const std::optional<std::string>& outcome) noexcept;

/// The guide tile shows: an action with one of "right", "left", "up", "down".
bool guideVisible(LivenessController::Phase phase, const std::optional<std::string>& dir) noexcept;

/// "<phase>|<dir or empty>|<step>": changes whenever one of the three changes.
std::string tileKey(LivenessController::Phase phase, const std::optional<std::string>& dir, std::int64_t step);

/// The screen's background: the flash colour when there is one, else the page colour.
Color backgroundColor(const std::optional<Color>& flash, const Color& page) noexcept;
/// The card's fill: the flash colour when there is one, else the stage colour.
Color cardColor(const std::optional<Color>& flash, const Color& stage) noexcept;
/// The title: white on a dark flash colour, navy otherwise.
Color titleColor(const std::optional<Color>& flash) noexcept;
/// The hint: the error colour while `wrong` or `alert`, else black.
Color hintColor(bool wrong, bool alert, const Color& error) noexcept;

/// The guide tile's colours: the configuration's, with the error colour as the accent
/// while the user moves the wrong way.
GuideColors tileGuideColors(const GuideColors& colors, bool wrong, const Color& error);

/// The stage dots show, except in done and error.
bool showsStageDots(LivenessController::Phase phase) noexcept;
/// The dots' `steps`: 0 (the waiting wave) in position and submit, else the published steps.
std::int64_t stageDotsSteps(LivenessController::Phase phase, std::int64_t steps) noexcept;
/// The pose debug line shows: `debugPose`, an action, and a text.
bool showsPoseDebug(bool debugPose, LivenessController::Phase phase, const std::string& poseDebug) noexcept;
/// The window shows the best image (done, submit, error) instead of the camera preview.
bool showsBestImage(LivenessController::Phase phase) noexcept;

/// The preview's scale: 1 + 0.22 x the position score clamped to 0..1 (NaN counts as 0).
double previewScale(double positionScore) noexcept;
/// The scan band's vertical offset from the window's centre: sweep x 383.5 - 191.75.
double scanBandOffset(double sweep) noexcept;
/// The stage's scale: 1.018 while positioning at the top of a breath (1 + 0.018 x
/// `breathe` in between), else 1, plus 0.045 x `hit`.
double stageScale(LivenessController::Phase phase, double breathe, double hit) noexcept;
/// The stage's sideways move: 6 x `shake` points.
double stageShift(double shake) noexcept;
/// The guide tile's scale and downward move: full size in place while it is shown large
/// (`tileFor` set), 0.62 and 90 points lower otherwise.
double tileScaleFor(bool large) noexcept;
double tileOffsetFor(bool large) noexcept;
/// The hint's least height: 2.8 x its size.
double hintMinimumHeight(double hintSize) noexcept;

/// `a` blended towards `b` by `t` (0..1), channel by channel.
Color mix(const Color& a, const Color& b, double t) noexcept;

}  // namespace kestrovan
