/*
 * Checks the two functions that judge a face while the user is positioning: positionScoreOf()
 * rates it from 0 to 1, and positionGuidance() picks the text to show from the face and the
 * lighting verdict. They are independent and do not use the same rules: a face that sits too low
 * loses score but still gets the "hold_still" text. Both are called directly, with no session or
 * camera.
 */
#include "KestrovanLive/session/PositionGuidance.h"
#include "KestrovanLive/session/PositionScore.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kestrovan {
namespace {

using Verdict = LightingAnalyzer::Verdict;

// Yaw and pitch default to 0, a frontal face, so a row passes angles only when it tests them.
FaceState face(float cx, float cy, float coverage, float yaw = 0, float pitch = 0) {
    FaceState f;
    f.present = true;
    f.cx = cx;
    f.cy = cy;
    f.coverage = coverage;
    f.yaw = yaw;
    f.pitch = pitch;
    return f;
}

TEST(PositionScore, Cases) {
    struct Case {
        const char* what;
        FaceState face;
        float expected;
    };
    // Centred and at full size, this face would score 1 if it were alone, so the expected 0 comes
    // from multi.
    FaceState twoFaces = face(0.5f, 0.5f, 0.42f);
    twoFaces.multi = true;
    // Size rises from 0 at coverage 0.12 to 1 at 0.42, so 0.27 gives 0.15 / 0.30 = 0.5. It is
    // multiplied by the smaller of centre and pose: the low face has size 0.6 and centre 0.5,
    // which makes 0.3.
    const Case cases[] = {
        {"no face", FaceState::noFace(), 0},
        {"several faces", twoFaces, 0},
        {"centred frontal, coverage 0.42", face(0.5f, 0.5f, 0.42f), 1},
        {"coverage above the full size", face(0.5f, 0.5f, 0.9f), 1},
        {"coverage 0.27", face(0.5f, 0.5f, 0.27f), 0.5f},
        {"coverage 0.12", face(0.5f, 0.5f, 0.12f), 0},
        {"coverage 0.05", face(0.5f, 0.5f, 0.05f), 0},
        {"low face: centre 0.5", face(0.5f, 0.75f, 0.3f), 0.3f},
        {"far off-centre both ways: centre 0", face(0.0f, 1.0f, 0.42f), 0},
        {"yaw 7: pose 0.75", face(0.5f, 0.5f, 0.42f, 7), 0.75f},
        {"pose below centre wins", face(0.59f, 0.5f, 0.42f, 14, 16), 0},
        {"centre below pose wins", face(0.59f, 0.5f, 0.42f, 3.5f), 0.75f},
    };
    for (const auto& c : cases) EXPECT_NEAR(positionScoreOf(c.face), c.expected, 1e-5f) << c.what;
}

TEST(PositionGuidance, FirstMatchingRowGivesTheTexts) {
    struct Case {
        const char* what;
        FaceState face;
        Verdict lighting;
        std::string_view big;
        std::string_view hint;
        bool alert;
    };
    FaceState twoFaces = face(0.5f, 0.5f, 0.05f);
    twoFaces.multi = true;
    // Several rows break two rules at once to fix their order: face count before size, size before
    // centring (0.9 across with coverage 0.119), centring before pose (yaw 30), and pose before
    // lighting (turned in the dark). The limits themselves still pass: 0.12, 0.6 and a yaw of 14.
    const Case cases[] = {
        {"no face", FaceState::noFace(), Verdict::dark, "look_at_camera", "no_face_hint", false},
        {"several faces before size", twoFaces, Verdict::ok, "one_face", "one_face_hint", true},
        {"too small", face(0.9f, 0.5f, 0.119f), Verdict::ok, "move_closer", "move_closer_hint", false},
        {"coverage 0.12 is not too small", face(0.5f, 0.5f, 0.12f), Verdict::ok, "hold_still", "keep_looking", false},
        {"too big", face(0.5f, 0.5f, 0.61f), Verdict::ok, "move_back", "move_back_hint", false},
        {"coverage 0.6 is not too big", face(0.5f, 0.5f, 0.6f), Verdict::ok, "hold_still", "keep_looking", false},
        {"off-centre horizontally", face(0.69f, 0.5f, 0.3f, 30), Verdict::ok, "center_face", "center_face_hint",
         false},
        {"turned", face(0.5f, 0.5f, 0.3f, -14.5f), Verdict::dark, "face_forward", "face_forward_hint", false},
        {"tilted", face(0.5f, 0.5f, 0.3f, 0, 16.5f), Verdict::ok, "face_forward", "face_forward_hint", false},
        {"yaw 14 is still forward", face(0.5f, 0.5f, 0.3f, 14), Verdict::ok, "hold_still", "keep_looking", false},
        {"dark", face(0.5f, 0.5f, 0.3f), Verdict::dark, "light_dark", "light_dark_hint", false},
        {"backlit", face(0.5f, 0.5f, 0.3f), Verdict::backlit, "light_backlit", "light_backlit_hint", false},
        {"good", face(0.5f, 0.5f, 0.3f), Verdict::ok, "hold_still", "keep_looking", false},
        // No rule looks at the vertical offset.
        {"too low", face(0.5f, 0.75f, 0.3f), Verdict::ok, "hold_still", "keep_looking", false},
    };
    for (const auto& c : cases) {
        const PositionGuidance guidance = positionGuidance(c.face, c.lighting);
        EXPECT_EQ(guidance.bigKey, c.big) << c.what;
        EXPECT_EQ(guidance.hintKey, c.hint) << c.what;
        EXPECT_EQ(guidance.alert, c.alert) << c.what;
    }
}

TEST(PositionGuidance, LightingRowsUseTheVerdictTexts) {
    for (const Verdict verdict : {Verdict::dark, Verdict::backlit, Verdict::glare, Verdict::dimFace,
                                  Verdict::overexposed}) {
        const PositionGuidance guidance = positionGuidance(face(0.5f, 0.5f, 0.3f), verdict);
        // value() throws when a verdict has no text, so a lighting problem without its own title
        // or hint fails the test instead of being skipped.
        EXPECT_EQ(guidance.bigKey, verdictTitleKey(verdict).value());
        EXPECT_EQ(guidance.hintKey, verdictHintKey(verdict).value());
        EXPECT_EQ(guidance.big(), verdictTitle(verdict).value());
        EXPECT_EQ(guidance.hint(), verdictHint(verdict).value());
    }
}

TEST(PositionGuidance, FaceLost) {
    const PositionGuidance lost = faceLostGuidance();
    EXPECT_EQ(lost.bigKey, "keep_in_view");
    EXPECT_EQ(lost.hintKey, "start_over");
    EXPECT_TRUE(lost.alert);
    // count() gives the bare number of ticks, so changing the constant's unit would break this
    // check as well.
    EXPECT_EQ(faceLostPause.count(), 400);
}

}  // namespace
}  // namespace kestrovan
