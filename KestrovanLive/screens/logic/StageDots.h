#pragma once
// The row of stage dots under the hint: a waiting wave of three dots, or one dot per step
// with the current one pulsing. Recomputed on every display frame from the clock.

#include "KestrovanLive/shared/Color.h"

#include <cstdint>
#include <vector>

namespace kestrovan {

/// How one dot is drawn: a filled circle of `dotDiameter` in `color`, at `opacity`, scaled
/// about its centre by `scale`.
struct StageDot {
    Color color;
    double opacity = 1;
    double scale = 1;
};

/// Sizes of the row, in points.
namespace stage_dots {
inline constexpr double dotDiameter = 14.5;
inline constexpr double spacing = 7.25;
inline constexpr double rowHeight = 20;
/// The wave's period, seconds.
inline constexpr double period = 1.2;
/// Seconds from the Unix epoch to 2001-01-01T00:00:00Z, the clock's reference date.
inline constexpr double referenceDateUnix = 978'307'200;
}  // namespace stage_dots

/// The dots at `seconds` since the reference date. p = fmod(seconds, 1.2) / 1.2 and dot i
/// has c = 0.5 - 0.5 cos(2 pi frac(p - 0.1667 i)). With `steps` < 1: three dots, `off`
/// when c > 0.5 else `on`, opacity 0.55 + 0.45 max(c, 1 - c). Otherwise `steps` dots,
/// `off` beyond `done` else `on`; the dot at `done` has opacity 1 - 0.3 c and scale
/// 1 + 0.28 c, the others 1 and 1.
std::vector<StageDot> stageDots(std::int64_t steps, std::int64_t done, const Color& on, const Color& off,
                                double seconds);

/// The row's width for `count` dots.
double stageDotsWidth(std::size_t count) noexcept;

}  // namespace kestrovan
