/*
 * Pins the capture screen's look rules as plain functions: colours, what shows in each phase, the
 * tile key, and the scale and offset maths. Phase, outcome, direction and flash colour go in as
 * arguments and a value comes back, so the tests share no state and need no running controller.
 * The flash colour is optional, and its absence means the normal page and stage colours apply.
 * Tables cover the rules that depend on the phase, while boundary values cover the numeric ones.
 */
#include "KestrovanLive/screens/logic/CaptureLook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace kestrovan {
namespace {

using Phase = LivenessController::Phase;

// The limit is strict: a grey of 0.6 weighs in at 0.6 and is not bright, while 0.61 is.
TEST(CaptureLook, BrightNeedsMoreThanPointSix) {
    EXPECT_FALSE(isBrightColor(Color::srgb(0.6, 0.6, 0.6)));
    EXPECT_TRUE(isBrightColor(Color::srgb(0.61, 0.61, 0.61)));
    EXPECT_TRUE(isBrightColor(Color::white()));
    EXPECT_FALSE(isBrightColor(Color::black()));
    // Green weighs most: pure green alone (0.587) is not bright.
    EXPECT_FALSE(isBrightColor(Color::srgb(0, 1, 0)));
}

TEST(CaptureLook, TitleAndCardOverTheFlashColour) {
    const Color stage = Color::srgb(0.945, 1, 0.945);
    const Color page = Color::white();
    // The title follows the same brightness limit: white on a flash up to 0.6, navy above it. No
    // flash counts as a light background, so the title is navy then too.
    EXPECT_EQ(titleColor(Color::srgb(0.6, 0.6, 0.6)), Color::white());
    EXPECT_EQ(titleColor(Color::srgb(0.61, 0.61, 0.61)), capture_palette::navy);
    EXPECT_EQ(titleColor(std::nullopt), capture_palette::navy);
    // Without a flash each function hands back its second argument, the card the stage colour and
    // the background the page colour.
    EXPECT_EQ(cardColor(std::nullopt, stage), stage);
    EXPECT_EQ(backgroundColor(std::nullopt, page), page);
    // During illumination background and card are the same colour.
    const Color flash = Color::srgb(0.2, 0.3, 0.9);
    EXPECT_EQ(cardColor(flash, stage), flash);
    EXPECT_EQ(backgroundColor(flash, page), flash);
}

TEST(CaptureLook, SuccessStateAndGuide) {
    struct Case {
        Phase phase;
        std::optional<std::string> outcome;
        bool success;
    };
    // Submit counts as success before an outcome exists. Done needs "live" or "captured", and
    // error stays a failure even with the outcome "live".
    const Case cases[] = {
        {Phase::submit, std::nullopt, true},   {Phase::done, "live", true},    {Phase::done, "captured", true},
        {Phase::done, "referred", false},      {Phase::done, "not_live", false}, {Phase::done, std::nullopt, false},
        {Phase::error, "live", false},         {Phase::action, std::nullopt, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSuccessState(c.phase, c.outcome), c.success) << phaseName(c.phase);

    // The guide needs both the action phase and a direction it knows, so "sideways" is refused in
    // the right phase and "left" in the wrong one.
    EXPECT_TRUE(guideVisible(Phase::action, "up"));
    EXPECT_FALSE(guideVisible(Phase::action, "sideways"));
    EXPECT_FALSE(guideVisible(Phase::action, std::nullopt));
    EXPECT_FALSE(guideVisible(Phase::hold, "left"));
}

TEST(CaptureLook, TileKeyTellsEveryChange) {
    EXPECT_EQ(tileKey(Phase::action, "left", 2), "action|left|2");
    // A missing direction leaves its place between the bars empty, which keeps the number in third
    // position.
    EXPECT_EQ(tileKey(Phase::illum, std::nullopt, 0), "illum||0");
    // Each comparison changes one part of the key, so dropping any part from it would fail here.
    EXPECT_NE(tileKey(Phase::action, "left", 2), tileKey(Phase::action, "left", 3));
    EXPECT_NE(tileKey(Phase::action, "left", 2), tileKey(Phase::action, "right", 2));
    EXPECT_NE(tileKey(Phase::action, "left", 2), tileKey(Phase::hold, "left", 2));
}

TEST(CaptureLook, WhatShowsInEachPhase) {
    struct Case {
        Phase phase;
        bool dots;
        std::int64_t dotsSteps;
        bool bestImage;
    };
    // The step count passed in is 4. Position and submit turn it into 0, and the other phases
    // return it unchanged, even done and error, where the dots are hidden.
    const Case cases[] = {
        {Phase::position, true, 0, false}, {Phase::hold, true, 4, false},  {Phase::action, true, 4, false},
        {Phase::illum, true, 4, false},    {Phase::submit, true, 0, true}, {Phase::done, false, 4, true},
        {Phase::error, false, 4, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(showsStageDots(c.phase), c.dots) << phaseName(c.phase);
        EXPECT_EQ(stageDotsSteps(c.phase, 4), c.dotsSteps) << phaseName(c.phase);
        EXPECT_EQ(showsBestImage(c.phase), c.bestImage) << phaseName(c.phase);
    }
    // Pose text needs the flag, the action phase and a text that is not empty. Each line below
    // takes away one of the three.
    EXPECT_TRUE(showsPoseDebug(true, Phase::action, "yaw 3"));
    EXPECT_FALSE(showsPoseDebug(true, Phase::action, ""));
    EXPECT_FALSE(showsPoseDebug(true, Phase::hold, "yaw 3"));
    EXPECT_FALSE(showsPoseDebug(false, Phase::action, "yaw 3"));
}

TEST(CaptureLook, StageAndPreviewScales) {
    // The second argument adds up to 0.018, in the position phase only. The third adds up to
    // 0.045, here during hold.
    EXPECT_DOUBLE_EQ(stageScale(Phase::position, 1, 0), 1.018);
    EXPECT_DOUBLE_EQ(stageScale(Phase::position, 0, 0), 1.0);
    EXPECT_DOUBLE_EQ(stageScale(Phase::hold, 1, 0), 1.0);  // breathing stops outside position
    EXPECT_DOUBLE_EQ(stageScale(Phase::hold, 1, 1), 1.045);
    EXPECT_DOUBLE_EQ(stageShift(-1), -6);
    // The progress is clamped to 0..1 and scales by 1 + 0.22 times it: 0.5 gives 1.11, 3 counts as
    // 1, and -1 and NaN count as 0.
    EXPECT_DOUBLE_EQ(previewScale(0.5), 1.11);
    EXPECT_DOUBLE_EQ(previewScale(3), 1.22);
    EXPECT_DOUBLE_EQ(previewScale(-1), 1.0);
    EXPECT_DOUBLE_EQ(previewScale(NAN), 1.0);
    // The band starts just above the 295-point window and ends just below it.
    EXPECT_DOUBLE_EQ(scanBandOffset(0), -(295.0 + 88.5) / 2);
    // Half of 295 + 88.5 is 191.75. With half the 88.5-point band taken off, its near edge sits at
    // 147.5, exactly the window's edge.
    EXPECT_DOUBLE_EQ(scanBandOffset(1), (295.0 + 88.5) / 2);
    // With the first flag off, the second one chooses between the passed colour and black.
    EXPECT_EQ(hintColor(false, true, Color::srgb(1, 0, 0)), Color::srgb(1, 0, 0));
    EXPECT_EQ(hintColor(false, false, Color::srgb(1, 0, 0)), Color::black());
}

}  // namespace
}  // namespace kestrovan
