/*
 * Drives the brightness controller over a recording screen on a virtual clock, so that each
 * expectation falls on an exact tick. The tests change a face reading and two flags, which the
 * controller reads through callbacks, and then check its target, its smoothed current value and
 * what reached the screen. Ticks count only outside challenges and illumination, and the expected
 * values place the brightness decisions on every ninth counted tick. The fixture's make has to
 * come before ticks, because it sets the user's brightness and then starts the controller.
 */
#include "KestrovanLive/platform/display/RecordingBrightness.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/screens/logic/BrightnessController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kestrovan {
namespace {

/// A controller over a recording screen on a virtual loop, with readings the test sets.
class BrightnessControllerTest : public ::testing::Test {
protected:
    void make(double userBrightness) {
        screen.setBrightness(userBrightness);
        controller = std::make_unique<BrightnessController>(
            loop, screen, [this] { return luma; }, [this] { return illuminating; }, [this] { return inChallenge; });
        controller->start();
    }

    /// Runs exactly `count` ticks.
    void ticks(int count) { loop.advance(BrightnessController::tickInterval * count); }

    VirtualLoop loop;
    RecordingBrightness screen;
    // A negative reading stands for no measurement, so a test that sets no luma causes no raise.
    float luma = -1;
    bool illuminating = false;
    bool inChallenge = false;
    // Declared last so that it is destroyed first, while the loop and the screen it was built on
    // still exist.
    std::unique_ptr<BrightnessController> controller;
};

TEST_F(BrightnessControllerTest, RaisesInStepsWhileTheFaceGetsBrighter) {
    make(0.5);
    luma = 60;
    // One tick short of the first decision, so the target has not moved yet; the ninth tick adds a
    // step of 0.15.
    ticks(8);
    EXPECT_DOUBLE_EQ(controller->target(), 0.5);
    ticks(1);
    EXPECT_DOUBLE_EQ(controller->target(), 0.65);
    EXPECT_TRUE(controller->raising());
    EXPECT_EQ(controller->faceAtLastRaise(), 60);
    ticks(9);  // still 60: not above 63, so no second raise
    EXPECT_DOUBLE_EQ(controller->target(), 0.65);
    luma = 64;
    ticks(9);
    EXPECT_NEAR(controller->target(), 0.8, 1e-12);
    EXPECT_EQ(controller->tick(), 27);
}

TEST_F(BrightnessControllerTest, AFaceOf64AtTheEighteenthTick) {
    make(0.5);
    luma = 60;
    ticks(17);
    // Changed just before the second decision: only the reading at tick 18 counts, not those of
    // the ticks since the first raise. 64 is above 63, so the target goes from 0.65 to 0.8.
    luma = 64;
    ticks(1);
    EXPECT_NEAR(controller->target(), 0.8, 1e-12);
}

TEST_F(BrightnessControllerTest, NeverLowersBelowTheUsersBrightness) {
    make(0.9);
    luma = 250;
    ticks(90);
    EXPECT_DOUBLE_EQ(controller->target(), 0.9);
    EXPECT_FALSE(controller->raising());
}

TEST_F(BrightnessControllerTest, LowersAnEarlierRaise) {
    make(0.5);
    luma = 50;
    ticks(9);
    luma = 90;
    ticks(9);
    EXPECT_NEAR(controller->target(), 0.8, 1e-12);
    // Too bright now, so the target steps back by the same 0.15, from 0.8 to 0.65, which is still
    // above the user's 0.5.
    luma = 240;
    ticks(9);
    EXPECT_NEAR(controller->target(), 0.65, 1e-12);
    luma = 140;  // good: raising ends, the target stays
    ticks(9);
    EXPECT_NEAR(controller->target(), 0.65, 1e-12);
    EXPECT_FALSE(controller->raising());
}

TEST_F(BrightnessControllerTest, FullBrightnessDuringChallengesWithoutCountingTicks) {
    make(0.4);
    inChallenge = true;
    // Long enough for two decisions if these ticks were counted.
    ticks(20);
    EXPECT_EQ(controller->tick(), 0);
    EXPECT_EQ(screen.brightness(), 1.0);
    EXPECT_EQ(controller->target(), 1.0);
    inChallenge = false;
    illuminating = true;
    ticks(3);
    EXPECT_EQ(controller->tick(), 0);
    EXPECT_EQ(screen.brightness(), 1.0);
}

TEST_F(BrightnessControllerTest, NoMeasurementChangesNothing) {
    make(0.3);
    for (float unknown : {-1.0f, NAN}) {
        luma = unknown;
        ticks(45);
        EXPECT_DOUBLE_EQ(controller->target(), 0.3);
    }
}

TEST_F(BrightnessControllerTest, SmoothingReachesTheTargetExactly) {
    make(0.5);
    luma = 60;
    // Stops before the first decision, so the loop's first tick is the one that lifts the target
    // from 0.5 to 0.65.
    ticks(8);
    double previous = controller->current();
    for (int i = 0; i < 60; ++i) {
        ticks(1);
        const double target = controller->target();
        // Each tick covers 18 % of the remaining gap: the first goes from 0.5 to 0.527. Once less
        // than 0.004 would remain, the controller jumps to the target, here on the nineteenth tick
        // of the loop.
        const double moved = previous + (target - previous) * 0.18;
        if (std::abs(target - moved) < 0.004) {
            EXPECT_EQ(controller->current(), target) << i;
            break;
        }
        EXPECT_NEAR(controller->current(), moved, 1e-12) << i;
        previous = controller->current();
    }
    EXPECT_EQ(controller->current(), controller->target());
    EXPECT_EQ(screen.brightness(), controller->target());
}

TEST_F(BrightnessControllerTest, StopRestoresTheUsersBrightnessOnce) {
    make(0.45);
    inChallenge = true;
    ticks(10);
    controller->stop();
    EXPECT_EQ(screen.brightness(), 0.45);
    EXPECT_FALSE(controller->active());
    // Writes are counted because a second restore would write 0.45 again and leave the brightness
    // looking the same.
    const auto writes = screen.history().size();
    controller->stop();
    ticks(10);  // no tick after stop
    EXPECT_EQ(screen.history().size(), writes);
    EXPECT_EQ(loop.queuedJobs(), 0u);
}

TEST_F(BrightnessControllerTest, CreatedStoppedAndTouchesNothing) {
    // A reading of 50 would cause a raise if the controller were running, so an empty history
    // shows that construction alone starts nothing.
    BrightnessController idle(loop, screen, [] { return 50.0f; }, [] { return false; }, [] { return false; });
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(screen.history().empty());
    EXPECT_FALSE(idle.active());
    idle.stop();
    EXPECT_TRUE(screen.history().empty());
}

}  // namespace
}  // namespace kestrovan
