/*
 * Pins the numeric limits by which a measured face is judged: whether it sits in the oval, how far
 * a requested action has come, and whether the head turns the wrong way. The tests share one
 * acceptable face and change a few fields of it per table row, so a failing row points at the
 * limit that moved. Values are chosen just inside and just outside a limit, which means that
 * tuning a threshold calls for new rows here.
 */
#include "KestrovanLive/shared/FaceState.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

// A single centred face of a good size, looking straight ahead.
FaceState goodFace() {
    // Fields not set here keep their defaults. Those must count as centred and frontal, since the
    // "good face" row expects both oval checks to accept this value unchanged.
    FaceState f;
    f.present = true;
    f.coverage = 0.3f;
    return f;
}

TEST(FaceState, NoFaceValue) {
    const FaceState f = FaceState::noFace();
    EXPECT_FALSE(f.present);
    EXPECT_FALSE(f.multi);
    EXPECT_EQ(f.cx, 0.5f);
    EXPECT_EQ(f.cy, 0.5f);
    EXPECT_EQ(f.coverage, 0.0f);
    EXPECT_EQ(f.yaw, 0.0f);
    EXPECT_EQ(f.pitch, 0.0f);
    EXPECT_EQ(f.roll, 0.0f);
    EXPECT_EQ(f.smile, 0.0f);
    // Open eyes are the neutral value: with eyeOpen at 1 the blink progress is 0, so an absent
    // face does not look like a blink.
    EXPECT_EQ(f.eyeOpen, 1.0f);
}

TEST(FaceState, OvalTests) {
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer, which lets a row
        // carry its own edit.
        void (*change)(FaceState&);
        bool strict;
        bool loose;
    };
    // The strict check takes coverage from 0.12 to 0.6 and the loose one from 0.1 to 0.7, with
    // these ends included. The strict check also refuses a yaw of 14 and a pitch of 16, while 13.9
    // and 15.9 either way pass. Roll does not count: 80 is accepted by both.
    const Case cases[] = {
        {"good face", [](FaceState&) {}, true, true},
        {"no face", [](FaceState& f) { f = FaceState::noFace(); }, false, false},
        {"several faces", [](FaceState& f) { f.multi = true; }, false, false},
        {"coverage 0.12", [](FaceState& f) { f.coverage = 0.12f; }, true, true},
        {"coverage 0.6", [](FaceState& f) { f.coverage = 0.6f; }, true, true},
        {"coverage 0.11", [](FaceState& f) { f.coverage = 0.11f; }, false, true},
        {"coverage 0.1", [](FaceState& f) { f.coverage = 0.1f; }, false, true},
        {"coverage 0.09", [](FaceState& f) { f.coverage = 0.09f; }, false, false},
        {"coverage 0.7", [](FaceState& f) { f.coverage = 0.7f; }, false, true},
        {"coverage 0.71", [](FaceState& f) { f.coverage = 0.71f; }, false, false},
        {"cx 0.68", [](FaceState& f) { f.cx = 0.68f; }, false, true},
        {"cx 0.67", [](FaceState& f) { f.cx = 0.67f; }, true, true},
        {"cx 0.33", [](FaceState& f) { f.cx = 0.33f; }, true, true},
        {"cx 0.79", [](FaceState& f) { f.cx = 0.79f; }, false, false},
        {"cy 0.69", [](FaceState& f) { f.cy = 0.69f; }, true, true},
        {"cy 0.71", [](FaceState& f) { f.cy = 0.71f; }, false, true},
        {"cy 0.2", [](FaceState& f) { f.cy = 0.2f; }, false, false},
        {"yaw 14", [](FaceState& f) { f.yaw = 14; }, false, true},
        {"yaw -13.9", [](FaceState& f) { f.yaw = -13.9f; }, true, true},
        {"pitch 16", [](FaceState& f) { f.pitch = 16; }, false, true},
        {"pitch -15.9", [](FaceState& f) { f.pitch = -15.9f; }, true, true},
        {"roll 80", [](FaceState& f) { f.roll = 80; }, true, true},
        {"large turned face",
         [](FaceState& f) {
             // Both values break the strict check, 0.65 being above 0.6 and 30 above 14. The loose
             // check accepts them because 0.65 is below 0.7 and the turn does not matter to it.
             f.coverage = 0.65f;
             f.yaw = 30;
         },
         false, true},
    };
    for (const auto& c : cases) {
        // A new face per row keeps one row's change from leaking into the next.
        FaceState f = goodFace();
        c.change(f);
        EXPECT_EQ(f.inOval(), c.strict) << c.what;
        EXPECT_EQ(f.inOvalLoose(), c.loose) << c.what;
    }
}

TEST(FaceState, ActionProgress) {
    struct Case {
        const char* action;
        float yaw, pitch, eyeOpen, smile;
        float expected;
    };
    // Expected values follow from a full-scale amount per action: 18 for yaw, 16 for pitch, 0.55
    // for smile. A yaw of -27 gives 27 / 18 = 1.5 for turn_left. Blink runs the other way, (0.55 -
    // eyeOpen) / 0.3, so 0.25 gives 1. Turns, looks and blink stop at 0 below, and an unknown
    // action gives 0.
    const Case cases[] = {
        {"turn_left", -27, 0, 1, 0, 1.5f},  // not clamped above
        {"turn_left", -18, 0, 1, 0, 1.0f},
        {"turn_left", 3, 0, 1, 0, 0.0f},
        {"turn_right", 9, 0, 1, 0, 0.5f},
        {"turn_right", -10, 0, 1, 0, 0.0f},
        {"look_up", 0, 16, 1, 0, 1.0f},
        {"look_up", 0, -4, 1, 0, 0.0f},
        {"look_down", 0, -8, 1, 0, 0.5f},
        {"look_down", 0, 8, 1, 0, 0.0f},
        {"blink", 0, 0, 1, 0, 0.0f},
        {"blink", 0, 0, 0.25f, 0, 1.0f},
        {"blink", 0, 0, 0.0f, 0, 0.55f / 0.3f},
        {"smile", 0, 0, 1, 0.275f, 0.5f},
        {"smile", 0, 0, 1, -0.11f, -0.2f},  // no lower bound
        {"smile", 0, 0, 1, 1.1f, 2.0f},
        {"nod", -30, 30, 0, 1, 0.0f},
        {"Turn_left", -30, 0, 1, 0, 0.0f},  // names are exact
        {"", -30, 0, 1, 0, 0.0f},
    };
    for (const auto& c : cases) {
        FaceState f = goodFace();
        f.yaw = c.yaw;
        f.pitch = c.pitch;
        f.eyeOpen = c.eyeOpen;
        f.smile = c.smile;
        // The near-equal comparison absorbs float rounding in quotients such as 0.55 / 0.3.
        EXPECT_FLOAT_EQ(f.actionProgress(c.action), c.expected) << c.action << " yaw " << c.yaw;
    }
}

TEST(FaceState, IsWrong) {
    struct Case {
        const char* action;
        float yaw;
        bool expected;
    };
    // Wrong means turning against the requested side by more than 5: exactly 5 is still tolerated,
    // 5.5 is not. The look_up and blink rows stay false even at a yaw of 40.
    const Case cases[] = {
        {"turn_left", 5, false},    {"turn_left", 5.5f, true},    {"turn_left", -30, false},
        {"turn_right", -5, false},  {"turn_right", -5.5f, true},  {"turn_right", 30, false},
        {"look_up", 40, false},     {"look_up", -40, false},      {"blink", 40, false},
    };
    for (const auto& c : cases) {
        FaceState f = goodFace();
        f.yaw = c.yaw;
        EXPECT_EQ(f.isWrong(c.action), c.expected) << c.action << " yaw " << c.yaw;
    }
}

}  // namespace
}  // namespace kestrovan
