/*
 * Turns a clock reading into the look of each dot in a row, and measures how wide the row is.
 * Nothing is kept between calls, so the same inputs give the same dots.
 */
#include "KestrovanLive/screens/logic/StageDots.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovan {

std::vector<StageDot> stageDots(std::int64_t steps, std::int64_t done, const Color& on, const Color& off,
                                double seconds) {
    const double p = std::fmod(seconds, stage_dots::period) / stage_dots::period;
    const bool waiting = steps < 1;
    const std::int64_t count = waiting ? 3 : steps;
    std::vector<StageDot> dots;
    dots.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        // Each dot runs a sixth of a cycle behind the one before it. With p = 0.1, dot 1 has x =
        // -0.0667, which the floor below wraps to 0.9333.
        const double x = p - 0.1667 * static_cast<double>(i);
        const double c = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (x - std::floor(x)));
        if (waiting) {
            dots.push_back({c > 0.5 ? off : on, 0.55 + 0.45 * std::max(c, 1 - c), 1});
        } else if (i == done) {
            dots.push_back({on, 1 - 0.3 * c, 1 + 0.28 * c});
        } else {
            // When done equals steps, no dot pulses and all are on.
            dots.push_back({i > done ? off : on, 1, 1});
        }
    }
    return dots;
}

double stageDotsWidth(std::size_t count) noexcept {
    if (count == 0) return 0;
    return static_cast<double>(count) * stage_dots::dotDiameter + static_cast<double>(count - 1) * stage_dots::spacing;
}

}  // namespace kestrovan
