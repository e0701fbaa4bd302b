/*
 * Checks how face observations, meaning a bounding box, optional angles and landmark points,
 * become one face state, and how successive states are smoothed. Measuring picks one box, converts
 * its geometry and angles, and takes eye openness and smile from ratios between landmark regions.
 * Smoothing keeps its memory in an optional owned by the caller, so the order of its calls
 * matters. The last test runs the reverse direction, from a face state to observations, and
 * measures them back.
 */
#include "KestrovanLive/capture/FaceObservationScript.h"
#include "KestrovanLive/capture/LandmarkFaceState.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestrovan {
namespace {

using Points = std::vector<NormalizedPoint>;

// x and y are the lower left corner, as the box has its origin at the bottom. Angles and landmarks
// stay unset, so tests add just what they examine.
FaceObservation boxAt(float x, float y, float w, float h) {
    FaceObservation o;
    o.boundingBox = {x, y, w, h};
    return o;
}

/// Four points spanning w by h around (cx, cy).
Points span(float cx, float cy, float w, float h) {
    // The mean of the points is exactly (cx, cy) and the ratio of height to width is h / w. Four
    // is also the smallest number of points a region needs to be measured by eyeOpenRatio.
    return {{cx - w / 2, cy}, {cx, cy + h / 2}, {cx + w / 2, cy}, {cx, cy - h / 2}};
}

void expectSame(const FaceState& a, const FaceState& b) {
    EXPECT_EQ(a.present, b.present);
    EXPECT_EQ(a.multi, b.multi);
    EXPECT_FLOAT_EQ(a.cx, b.cx);
    EXPECT_FLOAT_EQ(a.cy, b.cy);
    EXPECT_FLOAT_EQ(a.coverage, b.coverage);
    EXPECT_FLOAT_EQ(a.yaw, b.yaw);
    EXPECT_FLOAT_EQ(a.pitch, b.pitch);
    EXPECT_FLOAT_EQ(a.roll, b.roll);
    EXPECT_FLOAT_EQ(a.smile, b.smile);
    EXPECT_FLOAT_EQ(a.eyeOpen, b.eyeOpen);
}

TEST(LandmarkFaceStateTest, NoObservationIsTheNoFaceValue) {
    const LandmarkMeasurement m = rawFaceState({});
    expectSame(m.face, FaceState::noFace());
    EXPECT_FALSE(m.poseDebug);
}

TEST(LandmarkFaceStateTest, TheLargestBoxIsMeasuredAndTheFirstOfEqualOnes) {
    // Both areas are the same product 0.2 * 0.3 with the factors swapped, so they are equal to the
    // last bit. The yaw signs differ to show which box was measured.
    FaceObservation first = boxAt(0.1f, 0.1f, 0.2f, 0.3f);
    first.yaw = 0.1;
    FaceObservation equal = boxAt(0.6f, 0.5f, 0.3f, 0.2f);
    equal.yaw = -0.1;
    LandmarkMeasurement m = rawFaceState({first, equal});
    EXPECT_TRUE(m.face.present);
    EXPECT_TRUE(m.face.multi);
    EXPECT_FLOAT_EQ(m.face.cx, 0.2f);
    EXPECT_GT(m.face.yaw, 0);

    // Area 0.16 beats 0.06 although this box comes second, and its centre is 0.5 + 0.4 / 2 = 0.7.
    FaceObservation larger = boxAt(0.5f, 0.5f, 0.4f, 0.4f);
    m = rawFaceState({first, larger});
    EXPECT_FLOAT_EQ(m.face.cx, 0.7f);
    EXPECT_FLOAT_EQ(m.face.coverage, 0.16f);
}

TEST(LandmarkFaceStateTest, TheBoxGivesCentreWithYDownwardsAndCoverage) {
    FaceObservation o = boxAt(0.3f, 0.2f, 0.2f, 0.2f);  // mid point (0.4, 0.3)
    o.pitch = 0.5;
    o.roll = -0.25;
    const LandmarkMeasurement m = rawFaceState({o});
    EXPECT_FALSE(m.face.multi);
    EXPECT_FLOAT_EQ(m.face.cx, 0.4f);
    // The vertical axis is flipped: the middle at 0.3 from the bottom becomes 1 - 0.3 = 0.7 from
    // the top.
    EXPECT_FLOAT_EQ(m.face.cy, 0.7f);
    EXPECT_FLOAT_EQ(m.face.coverage, 0.04f);
    EXPECT_EQ(m.face.yaw, 0.0f);  // no yaw value
    // Angles arrive in radians and leave in degrees: 0.5 gives about 28.6 and -0.25 about -14.3,
    // which the debug text rounds to 29 and -14.
    EXPECT_FLOAT_EQ(m.face.pitch, 0.5f * 180.0f / 3.1415925f);
    EXPECT_FLOAT_EQ(m.face.roll, -0.25f * 180.0f / 3.1415925f);
    EXPECT_EQ(m.face.smile, 0.0f);   // no landmarks
    EXPECT_EQ(m.face.eyeOpen, 1.0f);
    EXPECT_EQ(m.poseDebug, "raw(0 29 -14) norm(0 29 -14)");
}

TEST(LandmarkFaceStateTest, EyeOpennessFromTheRegionsThatCanBeMeasured) {
    const Points left = span(0.4f, 0.6f, 0.1f, 0.03f);   // 0.3
    const Points right = span(0.6f, 0.6f, 0.1f, 0.05f);  // 0.5
    const Points threePoints{{0.5f, 0.5f}, {0.6f, 0.6f}, {0.7f, 0.5f}};
    struct Case {
        const char* name;
        std::optional<Points> left, right;
        float eyeOpen;
    };
    // Two measurable eyes are averaged, (0.3 + 0.5) / 2 = 0.4, and a single one counts alone. If
    // landmarks exist but neither eye can be measured the value is 0.28, unlike the 1.0 given when
    // there are no landmarks at all.
    const Case cases[] = {
        {"both", left, right, 0.4f},
        {"only the left", left, std::nullopt, 0.3f},
        {"only the right", std::nullopt, right, 0.5f},
        {"neither", std::nullopt, std::nullopt, 0.28f},
        {"a region of three points counts as none", threePoints, right, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceObservation o = boxAt(0.3f, 0.3f, 0.4f, 0.4f);
        o.landmarks = FaceLandmarkRegions{c.left, c.right, std::nullopt};
        EXPECT_NEAR(rawFaceState({o}).face.eyeOpen, c.eyeOpen, 1e-5f);
    }
}

TEST(LandmarkFaceStateTest, EyeOpenRatioNeedsFourPointsAndAWidth) {
    EXPECT_FALSE(eyeOpenRatio(std::nullopt));
    EXPECT_FALSE(eyeOpenRatio(Points{{0, 0}, {0.1f, 0.1f}, {0.2f, 0}}));
    // Four points at the same x have no width, and the ratio would divide by zero.
    EXPECT_FALSE(eyeOpenRatio(Points{{0.3f, 0}, {0.3f, 0.1f}, {0.3f, 0.2f}, {0.3f, 0.3f}}));
    EXPECT_NEAR(*eyeOpenRatio(span(0.5f, 0.5f, 0.2f, 0.05f)), 0.25f, 1e-5f);
}

TEST(LandmarkFaceStateTest, SmileIsTheLipsWidthOverTheEyeGap) {
    const Points lips = span(0.5f, 0.3f, 0.1f, 0.02f);
    struct Case {
        const char* name;
        std::optional<Points> left, right, outerLips;
        float smile;
    };
    // With the eye centres 0.2 apart, lips 0.1 wide give 0.5. If the gap is below 0.01 or an eye
    // is missing or empty, 0.3 stands in for it, which keeps the division bounded: 0.1 / 0.3. Lips
    // with fewer than four points give 0.
    const Case cases[] = {
        {"eyes 0.2 apart", span(0.4f, 0.6f, 0.05f, 0.01f), span(0.6f, 0.6f, 0.05f, 0.01f), lips, 0.5f},
        {"eyes closer than 0.01", span(0.5f, 0.6f, 0.05f, 0.01f), span(0.505f, 0.6f, 0.05f, 0.01f), lips, 0.1f / 0.3f},
        {"no right eye", span(0.4f, 0.6f, 0.05f, 0.01f), std::nullopt, lips, 0.1f / 0.3f},
        {"an empty eye region", Points{}, span(0.6f, 0.6f, 0.05f, 0.01f), lips, 0.1f / 0.3f},
        {"lips of three points", span(0.4f, 0.6f, 0.05f, 0.01f), span(0.6f, 0.6f, 0.05f, 0.01f),
         Points{{0.45f, 0.3f}, {0.5f, 0.31f}, {0.55f, 0.3f}}, 0.0f},
        {"no lips", span(0.4f, 0.6f, 0.05f, 0.01f), span(0.6f, 0.6f, 0.05f, 0.01f), std::nullopt, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(smileRatio(FaceLandmarkRegions{c.left, c.right, c.outerLips}), c.smile, 1e-5f);
    }
}

TEST(LandmarkFaceStateTest, SmoothingFollowsAChainOfFacesAndABreakRestartsIt) {
    std::optional<FaceState> smoothed;
    FaceState first;
    first.present = true;
    first.cx = 0.4f;
    first.cy = 0.5f;
    first.coverage = 0.2f;
    first.yaw = 10;
    first.smile = 0.3f;
    const FaceState a = smooth(first, smoothed);
    expectSame(a, first);  // nothing to smooth against

    FaceState second = first;
    second.cx = 0.6f;
    second.coverage = 0.3f;
    second.yaw = 20;
    second.pitch = -5;
    second.smile = 0.9f;
    second.eyeOpen = 0.2f;
    second.multi = true;
    const FaceState b = smooth(second, smoothed);
    // Position and coverage move 0.55 of the way to the new value and angles 0.8: cx goes from 0.4
    // to 0.51, yaw from 10 to 18.
    EXPECT_FLOAT_EQ(b.cx, 0.4f + 0.55f * 0.2f);
    EXPECT_FLOAT_EQ(b.coverage, 0.2f + 0.55f * 0.1f);
    EXPECT_FLOAT_EQ(b.yaw, 10 + 0.8f * 10);
    EXPECT_FLOAT_EQ(b.pitch, 0.8f * -5);
    EXPECT_FLOAT_EQ(b.smile, 0.9f);  // taken as measured
    EXPECT_FLOAT_EQ(b.eyeOpen, 0.2f);
    EXPECT_TRUE(b.multi);
    // The memory holds the smoothed state, not the measured one, so the next call continues from
    // what was returned.
    expectSame(*smoothed, b);

    // A frame without a face is returned as it is and clears the memory, so a face that reappears
    // is not dragged towards its old place.
    const FaceState gone = smooth(FaceState::noFace(), smoothed);
    expectSame(gone, FaceState::noFace());
    const FaceState back = smooth(second, smoothed);
    expectSame(back, second);  // after a frame without a face: unsmoothed
    EXPECT_FLOAT_EQ(smooth(first, smoothed).cx, 0.6f + 0.55f * -0.2f);  // and the next is smoothed again
}

TEST(FaceObservationScriptTest, ObservationsMeasureAsTheFaceTheyShow) {
    FaceState face;
    face.present = true;
    face.cx = 0.45f;
    face.cy = 0.55f;
    face.coverage = 0.25f;
    face.yaw = -12;
    face.pitch = 6;
    face.roll = 3;
    face.smile = 0.7f;
    face.eyeOpen = 0.3f;
    // Measuring must undo observationsShowing. The values pass through box corners, radians and
    // landmark distances on the way, hence the tolerance.
    const FaceState measured = rawFaceState(observationsShowing(face)).face;
    EXPECT_TRUE(measured.present);
    EXPECT_FALSE(measured.multi);
    // The first pair is spelt out because it fixes the element type of the list, which the bare
    // braces after it cannot do.
    for (const auto& [got, want] : {std::pair{measured.cx, face.cx}, {measured.cy, face.cy},
                                    {measured.coverage, face.coverage}, {measured.yaw, face.yaw},
                                    {measured.pitch, face.pitch}, {measured.roll, face.roll},
                                    {measured.smile, face.smile}, {measured.eyeOpen, face.eyeOpen}}) {
        EXPECT_NEAR(got, want, 1e-4f);
    }
    face.multi = true;
    // A second, smaller face is added for this flag, so the largest box is still the described one
    // and cx stays at 0.45.
    EXPECT_TRUE(rawFaceState(observationsShowing(face)).face.multi);
    EXPECT_NEAR(rawFaceState(observationsShowing(face)).face.cx, 0.45f, 1e-5f);  // the larger one
    EXPECT_TRUE(observationsShowing(FaceState::noFace()).empty());
}

}  // namespace
}  // namespace kestrovan
