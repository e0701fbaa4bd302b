/*
 * Exercises the ring drawn round the stage: the outline's geometry, the splitting of ranges that
 * pass the top, the choice of colour and the strokes that result. Positions are fractions of the
 * outline's length, 0 at the top centre and growing clockwise, and the tests share that unit. A
 * direction gives a starting fraction, the halves of the ring are placed from it and wrapped into
 * 0 to 1, and the progress arc grows from the middle of the near half.
 */
#include "KestrovanLive/screens/logic/CaptureLook.h"
#include "KestrovanLive/screens/logic/StageRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan {
namespace {

using Phase = LivenessController::Phase;
using Segments = std::vector<RingSegment>;

const Color success = Color::srgb(0.153, 0.784, 0.267);
const Color error = Color::srgb(0.937, 0.267, 0.267);

// The fields not set here keep the defaults of RingState, so a test sets only the flags it is
// about. The two colours come from the state, which lets a test tell them from the palette's fixed
// ones.
RingState makeState(Phase phase, std::optional<std::string> dir = std::nullopt) {
    RingState state;
    state.phase = phase;
    state.dir = std::move(dir);
    state.successColor = success;
    state.errorColor = error;
    return state;
}

// A failed ASSERT_EQ returns from this helper alone: it stops the loop from indexing past the
// shorter list, but the calling test carries on.
void expectSegments(const Segments& actual, const Segments& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].from, expected[i].from, 1e-9) << i;
        EXPECT_NEAR(actual[i].to, expected[i].to, 1e-9) << i;
    }
}

TEST(StageRing, TheStageOutline) {
    // The rectangle starts at 3, 3 so that a forgotten offset shows up: the centre is at x = 3 +
    // 124 = 127, the bottom at 3 + 322 = 325 and the right side's middle at y = 3 + 161 = 164. The
    // radius is 248 / 2 - 4 = 120.
    const StageRingOutline outline({3, 3, 248, 322});
    EXPECT_DOUBLE_EQ(outline.radius(), 120);
    // Two half top edges of 4, a bottom edge of 8, two sides of 82, four quarter arcs.
    EXPECT_NEAR(outline.length(), 4 + 4 + 8 + 2 * 82 + 2 * std::numbers::pi * 120, 1e-9);
    const auto at = [&](double f) { return outline.pointAt(f); };
    EXPECT_NEAR(at(0).x, 127, 1e-9);
    EXPECT_NEAR(at(0).y, 3, 1e-9);
    EXPECT_NEAR(at(0.25).x, 251, 1e-9);  // clockwise: the right side's middle
    EXPECT_NEAR(at(0.25).y, 164, 1e-9);
    EXPECT_NEAR(at(0.5).x, 127, 1e-9);   // the bottom centre
    EXPECT_NEAR(at(0.5).y, 325, 1e-9);
    EXPECT_NEAR(at(0.75).x, 3, 1e-9);
    EXPECT_NEAR(at(1).x, 127, 1e-9);
    // Narrow rectangles take w / 2 - 4.
    EXPECT_DOUBLE_EQ(StageRingOutline({0, 0, 100, 300}).radius(), 46);
}

TEST(StageRing, TrimmedPolylineFollowsTheOutline) {
    const StageRingOutline outline({0, 0, 248, 322});
    // The third argument bounds the distance between neighbouring points, which the loop below
    // checks.
    const auto points = outline.trimmed(0.77, 1.0, 1.0);
    ASSERT_GE(points.size(), 2u);
    EXPECT_NEAR(points.front().x, outline.pointAt(0.77).x, 1e-9);
    EXPECT_NEAR(points.back().x, outline.pointAt(1.0).x, 1e-9);
    EXPECT_NEAR(points.back().y, 0, 1e-9);
    for (std::size_t i = 1; i < points.size(); ++i) {
        ASSERT_LE(std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y), 1.0 + 1e-9);
        // Every point lies on the stadium: on a straight edge or 120 from a corner centre.
        const RingPoint& p = points[i];
        // The corner centres are at x = 120 and 248 - 120 = 128, and at y = 120 and 322 - 120 =
        // 202. Clamping a point into the rectangle between them gives its nearest core point, so
        // one distance check covers both edges and arcs.
        const double cx = std::clamp(p.x, 120.0, 128.0);
        const double cy = std::clamp(p.y, 120.0, 202.0);
        ASSERT_NEAR(std::hypot(p.x - cx, p.y - cy), 120, 1e-6) << p.x << "," << p.y;
    }
    // A range that ends before it starts has no points, whereas ringSegments turns one into a
    // segment of zero length.
    EXPECT_TRUE(outline.trimmed(0.6, 0.5).empty());
}

TEST(StageRing, SegmentsWrapAtTheTop) {
    expectSegments(ringSegments(0.02, 0.48), {{0.02, 0.48}});
    // A range that passes 1 is cut there and goes on from 0, so 1.23 ends at 0.23; one lying
    // wholly beyond 1 just moves down by a whole turn and stays in one piece.
    expectSegments(ringSegments(0.77, 1.23), {{0.77, 1}, {0, 0.23}});
    expectSegments(ringSegments(1.27, 1.73), {{0.27, 0.73}});
    expectSegments(ringSegments(-0.1, 0.1), {{0.9, 1}, {0, 0.1}});
    expectSegments(ringSegments(0.3, 0.2), {{0.3, 0.3}});  // a negative length is none
    expectSegments(ringSegments(0.5, 3.0), {{0.5, 1}, {0, 0.5}});  // at most the whole ring
}

TEST(StageRing, DirectionStarts) {
    EXPECT_EQ(ringDirectionStart(Phase::action, "right"), 0.0);
    EXPECT_EQ(ringDirectionStart(Phase::action, "down"), 0.25);
    EXPECT_EQ(ringDirectionStart(Phase::action, "left"), 0.5);
    EXPECT_EQ(ringDirectionStart(Phase::action, "up"), 0.75);
    // Directions are matched with their case, and they count only in the action phase.
    EXPECT_EQ(ringDirectionStart(Phase::action, "Up"), std::nullopt);
    EXPECT_EQ(ringDirectionStart(Phase::action, std::nullopt), std::nullopt);
    EXPECT_EQ(ringDirectionStart(Phase::hold, "up"), std::nullopt);
}

TEST(StageRing, RingColourRules) {
    struct Case {
        Phase phase;
        std::optional<std::string> outcome;
        bool wrong;
        bool alert;
        bool ovalOk;
        Color expected;
    };
    // When done, the outcome alone decides: the first row is success even with wrong and alert
    // set, and a missing outcome is an error despite a good oval.
    const Case cases[] = {
        {Phase::done, "live", true, true, false, success},
        {Phase::done, "captured", false, false, false, success},
        {Phase::done, "referred", false, false, false, capture_palette::amber},
        {Phase::done, "not_live", false, false, true, error},
        {Phase::done, std::nullopt, false, false, true, error},
        {Phase::position, std::nullopt, false, false, false, capture_palette::ringGrey},
        {Phase::position, std::nullopt, false, false, true, success},
        {Phase::position, std::nullopt, false, true, true, error},  // alert wins over the oval
        {Phase::action, std::nullopt, true, false, false, error},
        {Phase::hold, std::nullopt, false, false, false, success},
        {Phase::submit, std::nullopt, false, false, false, success},
    };
    for (const Case& c : cases) {
        // A fresh state for each row keeps flags from leaking into the next.
        RingState state = makeState(c.phase);
        state.outcome = c.outcome;
        state.wrong = c.wrong;
        state.alert = c.alert;
        state.ovalOk = c.ovalOk;
        EXPECT_EQ(ringColor(state), c.expected) << phaseName(c.phase) << " " << c.outcome.value_or("-");
    }
}

// The length is 0.46 times the progress, with the progress held between a floor of 0.06 and 1.
// Progress 0 therefore gives 0.0276, and NaN counts as full.
TEST(StageRing, ProgressArcLength) {
    EXPECT_DOUBLE_EQ(progressArcLength(0), 0.46 * 0.06);
    EXPECT_DOUBLE_EQ(progressArcLength(0.5), 0.23);
    EXPECT_DOUBLE_EQ(progressArcLength(1), 0.46);
    EXPECT_DOUBLE_EQ(progressArcLength(7), 0.46);
    EXPECT_DOUBLE_EQ(progressArcLength(NAN), 0.46);
}

TEST(StageRing, FullRingOutsideActions) {
    const RingState state = makeState(Phase::position);
    const auto strokes = ringStrokes(state, capture_palette::ringGrey, 0.5, 0);
    ASSERT_EQ(strokes.size(), 1u);
    expectSegments(strokes[0].segments, {{0, 1}});
    EXPECT_EQ(strokes[0].width, 6);
    EXPECT_EQ(strokes[0].color, capture_palette::ringGrey);
    // An unknown direction during an action also gives the full ring.
    const RingState odd = makeState(Phase::action, "sideways");
    // The direction has no starting fraction, so there are no halves to place and a single stroke
    // remains.
    EXPECT_EQ(ringStrokes(odd, success, 0, 0).size(), 1u);
}

TEST(StageRing, DirectionRingLayers) {
    // Up starts at 0.75, so its near half runs from 0.77 to 1.23 and is cut at the top, while its
    // far half, 1.27 to 1.73, wraps to 0.27 to 0.73.
    RingState state = makeState(Phase::action, "up");
    auto strokes = ringStrokes(state, success, 1.0, 1.0);
    // The checks below go by index, so the order of the layers is part of what is tested: far
    // half, near half, glow, arc.
    ASSERT_EQ(strokes.size(), 4u);
    expectSegments(strokes[0].segments, {{0.27, 0.73}});  // far half: the bottom
    EXPECT_EQ(strokes[0].color, capture_palette::ringGrey);
    expectSegments(strokes[1].segments, {{0.77, 1}, {0, 0.23}});  // near half: the top
    EXPECT_NEAR(strokes[1].opacity, 0.26, 1e-12);
    // ring = 1: the arc covers the near half exactly; the glow lies under it.
    expectSegments(strokes[2].segments, {{0.77, 1}, {0, 0.23}});
    EXPECT_EQ(strokes[2].width, 15.6);
    EXPECT_NEAR(strokes[2].opacity, 0.18, 1e-12);
    expectSegments(strokes[3].segments, {{0.77, 1}, {0, 0.23}});
    EXPECT_EQ(strokes[3].width, 9);

    // ring = 0 still shows 0.46 x 0.06 of the outline, centred on the near half.
    state.dir = "right";
    strokes = ringStrokes(state, success, 0.0, 0.0);
    // Right starts at 0 and its near half is centred on 0.25. The shortest arc is 0.0276 long, so
    // it reaches 0.0138 to either side.
    expectSegments(strokes[3].segments, {{0.25 - 0.0138, 0.25 + 0.0138}});
    EXPECT_NEAR(strokes[1].opacity, 0.16, 1e-12);

    // Wrong: the near half turns to the error colour and pulses 0.25..0.7; no arc.
    state.wrong = true;
    strokes = ringStrokes(state, success, 1.0, 0.5);
    ASSERT_EQ(strokes.size(), 2u);
    // The error colour comes from the state, although the success colour is passed in.
    EXPECT_EQ(strokes[1].color, error);
    EXPECT_NEAR(strokes[1].opacity, 0.7, 1e-12);
    EXPECT_NEAR(ringStrokes(state, success, 0.0, 0.5)[1].opacity, 0.25, 1e-12);
}

}  // namespace
}  // namespace kestrovan
