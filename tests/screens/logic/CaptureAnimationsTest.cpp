#include "KestrovanLive/screens/logic/CaptureAnimations.h"
#include "KestrovanLive/screens/logic/CaptureLook.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrovan {
namespace {

using Phase = LivenessController::Phase;
using Inputs = CaptureAnimations::Inputs;

/// A screen shown at t = 10 s during an action to the left, and a way to change its state.
class CaptureAnimationsTest : public ::testing::Test {
protected:
    static constexpr double shown = 10;

    CaptureAnimationsTest() : animations(state, shown) {}

    static Inputs actionState() {
        Inputs in;
        in.phase = Phase::action;
        in.dir = "left";
        in.step = 1;
        return in;
    }

    /// Applies a change at `at`.
    template <class Change>
    void change(double at, Change&& edit) {
        edit(state);
        animations.update(state, at);
    }

    /// The value of `read` sampled every millisecond over [from, to], after advancing.
    template <class Read>
    std::vector<double> sample(double from, double to, Read&& read) {
        std::vector<double> values;
        for (double t = from; t <= to + 1e-9; t += 0.001) {
            animations.advance(t);
            values.push_back(read(t));
        }
        return values;
    }

    Inputs state = actionState();
    CaptureAnimations animations;
};

TEST_F(CaptureAnimationsTest, BreathingAndSweepRunFromTheFirstShow) {
    EXPECT_DOUBLE_EQ(animations.breathe(shown), 0);
    EXPECT_NEAR(animations.breathe(shown + 0.5), 0.5, 1e-9);
    EXPECT_NEAR(animations.breathe(shown + 1.0), 1, 1e-9);
    EXPECT_NEAR(animations.breathe(shown + 1.5), 0.5, 1e-9);  // back down: auto-reverse
    EXPECT_NEAR(animations.breathe(shown + 2.0), 0, 1e-9);
    // In position the stage swings between 1 and 1.018, one second each way.
    EXPECT_NEAR(stageScale(Phase::position, animations.breathe(shown + 3), 0), 1.018, 1e-9);
    EXPECT_NEAR(animations.sweep(shown + 0.75), 0.5, 1e-9);
    EXPECT_NEAR(animations.sweep(shown + 1.5), 0, 1e-9);  // the band jumps back
}

TEST_F(CaptureAnimationsTest, PassPulseRisesAndFalls) {
    change(20, [](Inputs& in) { in.passTick = 1; });
    const auto hit = sample(20, 21, [&](double t) { return animations.hit(t); });
    EXPECT_NEAR(hit[200], 1, 1e-9);  // up over 0.2 s
    EXPECT_NEAR(*std::max_element(hit.begin(), hit.end()), 1, 1e-9);
    EXPECT_NEAR(hit[500], 0, 1e-9);  // down over the next 0.3 s
    EXPECT_GT(hit[100], 0.5);        // ease-out: more than half-way at half time
    EXPECT_NEAR(hit[350], 1 - 0.3153, 1e-3);  // ease-in: slow to leave the top
}

TEST_F(CaptureAnimationsTest, EnteringSuccessPulsesAndShowsTheBadge) {
    change(20, [](Inputs& in) {
        in.phase = Phase::submit;
        in.dir.reset();
    });
    animations.advance(20.2);
    EXPECT_NEAR(animations.hit(20.2), 1, 1e-9);
    EXPECT_GT(animations.badgeScale(20.25), 1.0);  // the spring overshoots
    EXPECT_NEAR(animations.badgeScale(22), 1, 1e-3);

    // Done with "referred": the success state ends; no second pulse, the badge goes.
    change(23, [](Inputs& in) {
        in.phase = Phase::done;
        in.outcome = "referred";
    });
    EXPECT_DOUBLE_EQ(animations.hit(23.1), 0);
    EXPECT_NEAR(animations.badgeScale(25), 0, 1e-3);
}

TEST_F(CaptureAnimationsTest, TwoFailuresOverlapAndEndCentred) {
    // 0.1 s apart: the second sequence's steps find the values the first has just set.
    change(20, [](Inputs& in) { in.failTick = 1; });
    change(20.1, [](Inputs& in) { in.failTick = 2; });
    auto shake = sample(20, 21, [&](double t) { return animations.shake(t); });
    EXPECT_NEAR(*std::min_element(shake.begin(), shake.end()), -1, 1e-6);
    EXPECT_NEAR(*std::max_element(shake.begin(), shake.end()), 1, 1e-6);
    EXPECT_NEAR(shake[360], 0, 1e-9);
    EXPECT_NEAR(shake.back(), 0, 1e-9);

    // A shake that starts while the last one swings right runs its own steps to the end.
    change(30, [](Inputs& in) { in.failTick = 3; });
    change(30.18, [](Inputs& in) { in.wrong = true; });
    shake = sample(30, 31, [&](double t) { return animations.shake(t); });
    EXPECT_NEAR(shake[420], 1, 1e-6);  // its second step, 0.24 s after its start
    EXPECT_NEAR(shake[540], 0, 1e-9);
    EXPECT_NEAR(shake.back(), 0, 1e-9);
}

TEST_F(CaptureAnimationsTest, ShakeStepsAndWrongTurningOn) {
    change(20, [](Inputs& in) { in.wrong = true; });
    animations.advance(20.12);
    EXPECT_NEAR(animations.shake(20.12), -1, 1e-9);
    animations.advance(20.24);
    EXPECT_NEAR(animations.shake(20.24), 1, 1e-9);
    animations.advance(20.36);
    EXPECT_NEAR(animations.shake(20.36), 0, 1e-9);
    // Turning off shakes nothing.
    change(21, [](Inputs& in) { in.wrong = false; });
    EXPECT_DOUBLE_EQ(animations.shake(21.05), 0);
}

TEST_F(CaptureAnimationsTest, TileStaysLargeForTheLatestChange) {
    change(20, [](Inputs& in) { in.step = 2; });
    EXPECT_EQ(animations.tileFor(), "left");
    change(21, [](Inputs& in) { in.step = 3; });  // a new step 1 s later
    animations.advance(21.7);                      // the first timer finds a newer token
    EXPECT_EQ(animations.tileFor(), "left");
    EXPECT_NEAR(animations.tileScale(21.7), 1, 1e-9);
    animations.advance(22.7);
    EXPECT_EQ(animations.tileFor(), std::nullopt);
    EXPECT_NEAR(animations.tileScale(22.7 + 0.52), 0.62, 1e-9);
    EXPECT_NEAR(animations.tileOffset(22.7 + 0.52), 90, 1e-9);
    EXPECT_EQ(animations.tileToken(), 2);
}

TEST_F(CaptureAnimationsTest, TileGoesSmallAtOnceOutsideAnAction) {
    change(20, [](Inputs& in) { in.step = 2; });
    change(20.5, [](Inputs& in) {
        in.phase = Phase::illum;
        in.dir.reset();
    });
    EXPECT_EQ(animations.tileFor(), std::nullopt);
    EXPECT_NEAR(animations.tilePresence(20.5 + 0.18), 0, 1e-9);  // and fades out
    animations.advance(22);                                     // the old timer does nothing
    EXPECT_EQ(animations.tileFor(), std::nullopt);
}

TEST_F(CaptureAnimationsTest, AnUnknownDirectionStillStartsATilePeriod) {
    change(20, [](Inputs& in) { in.dir = "sideways"; });
    EXPECT_EQ(animations.tileFor(), "sideways");
    EXPECT_NEAR(animations.tilePresence(20.5), 0, 1e-9);  // but no tile shows
    animations.advance(21.7);
    EXPECT_EQ(animations.tileFor(), std::nullopt);
}

TEST_F(CaptureAnimationsTest, RingFadesOnlyWhenTheOvalChanges) {
    state = Inputs{};
    state.ringColor = capture_palette::ringGrey;
    CaptureAnimations positioning(state, shown);
    const Color green = Color::srgb(0.153, 0.784, 0.267);
    state.ovalOk = true;
    state.ringColor = green;
    positioning.update(state, 20);
    const Color halfway = positioning.ringColor(20.125);
    EXPECT_NEAR(halfway.green, (capture_palette::ringGrey.green + green.green) / 2, 1e-9);
    EXPECT_EQ(positioning.ringColor(20.25), green);
    // An alert changes the colour at once.
    state.ringColor = Color::srgb(1, 0, 0);
    positioning.update(state, 21);
    EXPECT_EQ(positioning.ringColor(21), state.ringColor);
}

TEST_F(CaptureAnimationsTest, PreviewZoomAndProgressSpring) {
    change(20, [](Inputs& in) {
        in.positionScore = 1;
        in.ring = 1;
    });
    EXPECT_NEAR(animations.previewScale(20.3), 1.11, 1e-9);  // ease-in-out: half-way at half time
    EXPECT_NEAR(animations.previewScale(20.6), 1.22, 1e-9);
    EXPECT_LT(animations.ringProgress(20.05), 1);
    EXPECT_NEAR(animations.ringProgress(21), 1, 1e-3);
}

}  // namespace
}  // namespace kestrovan
