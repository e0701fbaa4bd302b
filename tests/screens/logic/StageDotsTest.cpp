#include "KestrovanLive/screens/logic/StageDots.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

const Color on = Color::srgb(0.216, 0.698, 0.302);
const Color off = Color::srgb(0.733, 0.969, 0.647);

TEST(StageDots, ProgressPulsesTheCurrentDot) {
    // t = 1.0002: p = 0.8335, so dot 2 (0.3334 behind) is at the top of its wave.
    const auto dots = stageDots(4, 2, on, off, 1.2 * 10 + 1.0002);
    ASSERT_EQ(dots.size(), 4u);
    EXPECT_EQ(dots[0].color, on);
    EXPECT_EQ(dots[1].color, on);
    EXPECT_EQ(dots[2].color, on);
    EXPECT_EQ(dots[3].color, off);
    EXPECT_NEAR(dots[2].scale, 1.28, 1e-6);
    EXPECT_NEAR(dots[2].opacity, 0.7, 1e-6);
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(dots[i].scale, 1);
        EXPECT_EQ(dots[i].opacity, 1);
    }
    // At the bottom of its wave the current dot is plain.
    const auto low = stageDots(4, 2, on, off, 0.4002);
    EXPECT_NEAR(low[2].scale, 1.0, 1e-6);
    EXPECT_NEAR(low[2].opacity, 1.0, 1e-6);
}

TEST(StageDots, WaitingWaveOfThree) {
    for (std::int64_t steps : {0, -3}) {
        // t = 0.6: p = 0.5; dot 0 at its peak (c = 1), dot 1 at c = 0.75, dot 2 at c = 0.25.
        const auto dots = stageDots(steps, 1, on, off, 0.6);
        ASSERT_EQ(dots.size(), 3u);
        EXPECT_EQ(dots[0].color, off);
        EXPECT_NEAR(dots[0].opacity, 1.0, 1e-9);
        EXPECT_EQ(dots[1].color, off);
        EXPECT_NEAR(dots[1].opacity, 0.55 + 0.45 * 0.75, 1e-3);
        EXPECT_EQ(dots[2].color, on);
        EXPECT_NEAR(dots[2].opacity, 0.55 + 0.45 * 0.75, 1e-3);
        for (const auto& dot : dots) EXPECT_EQ(dot.scale, 1);
    }
    // The wave repeats every 1.2 s.
    const auto later = stageDots(0, 0, on, off, 0.6 + 1.2 * 1000);
    EXPECT_NEAR(later[1].opacity, 0.55 + 0.45 * 0.75, 1e-3);
}

TEST(StageDots, CurrentDotOutsideTheRow) {
    for (const auto& dot : stageDots(3, 7, on, off, 0.9)) {
        EXPECT_EQ(dot.color, on);
        EXPECT_EQ(dot.scale, 1);
    }
    for (const auto& dot : stageDots(3, -1, on, off, 0.9)) {
        EXPECT_EQ(dot.color, off);
        EXPECT_EQ(dot.scale, 1);
    }
    EXPECT_DOUBLE_EQ(stageDotsWidth(3), 3 * 14.5 + 2 * 7.25);
}

}  // namespace
}  // namespace kestrovan
