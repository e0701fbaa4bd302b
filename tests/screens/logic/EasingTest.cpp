/*
 * Checks the maths that drives the animations: easing curves over a progress of 0 to 1, springs
 * that run from 0 to 1, and a value that blends overlapping changes. Times are passed in as plain
 * seconds, so the tests sample any moment without a clock. AnimatedValue holds a model value, to
 * which set adds timed changes, and valueAt gives what shows at a given time.
 */
#include "KestrovanLive/screens/logic/AnimatedValue.h"
#include "KestrovanLive/screens/logic/Easing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kestrovan {
namespace {

TEST(Easing, CurvesMatchTheirBeziers) {
    struct Case {
        Curve curve;
        double at;
        double expected;
    };
    // Reference values of the four standard curves (CSS ease-in, ease-out, ease-in-out).
    const Case cases[] = {
        {Curve::linear, 0.3, 0.3},        {Curve::easeInOut, 0.5, 0.5},    {Curve::easeIn, 0.5, 0.3153},
        {Curve::easeOut, 0.5, 0.6847},    {Curve::easeInOut, 0.25, 0.1292}, {Curve::easeInOut, 0.75, 0.8708},
        {Curve::easeIn, 0.0, 0.0},        {Curve::easeOut, 1.0, 1.0},      {Curve::easeInOut, -1.0, 0.0},
        {Curve::easeInOut, 2.0, 1.0},     {Curve::easeIn, NAN, 0.0},
    };
    // The references have four decimals, hence the tolerance. Progress outside 0..1 is clamped, so
    // -1 gives 0 and 2 gives 1, and NaN counts as 0.
    for (const Case& c : cases) EXPECT_NEAR(ease(c.curve, c.at), c.expected, 1e-3) << static_cast<int>(c.curve) << " " << c.at;
}

TEST(Easing, TheBadgeSpringOvershootsOnceAndSettles) {
    const Spring spring{0.4, 0.5};
    // Damped period 0.4 / sqrt(1 - 0.25); the first peak at half of it, overshooting by
    // exp(-zeta pi / sqrt(1 - zeta^2)).
    const double peakTime = 0.4 / std::sqrt(0.75) / 2;
    // In numbers, the peak comes at about 0.231 s and reaches about 1.163.
    const double overshoot = std::exp(-0.5 * std::numbers::pi / std::sqrt(0.75));
    EXPECT_NEAR(spring.valueAt(peakTime), 1 + overshoot, 1e-9);
    EXPECT_GT(spring.valueAt(peakTime), spring.valueAt(peakTime - 0.01));
    EXPECT_GT(spring.valueAt(peakTime), spring.valueAt(peakTime + 0.01));
    EXPECT_EQ(spring.valueAt(0), 0);
    const double settled = spring.settlingTime();
    // Samples two more seconds, because a ringing spring can cross 1 at a single moment without
    // having settled.
    for (double t = settled; t < settled + 2; t += 0.01) ASSERT_NEAR(spring.valueAt(t), 1, 1e-3) << t;
}

TEST(Easing, SpringsWithoutRinging) {
    // One spring just below critical damping, one at it and one above. At exactly 1 the square
    // root in the ringing formula is zero, so that case cannot be divided by it.
    for (const Spring spring : {Spring{0.16, 0.9}, Spring{0.3, 1.0}, Spring{0.3, 1.5}}) {
        double previous = 0;
        for (double t = 0.001; t < spring.settlingTime(); t += 0.001) {
            const double value = spring.valueAt(t);
            ASSERT_LE(value, 1.0 + 0.01) << spring.dampingFraction;  // 0.9 overshoots by 0.15 %
            // Only from 1 upwards must the value never fall, as the 0.9 spring comes back down
            // after its small peak.
            if (spring.dampingFraction >= 1) {
                ASSERT_GE(value, previous);
            }
            previous = value;
        }
        EXPECT_NEAR(spring.valueAt(spring.settlingTime()), 1, 1e-3);
    }
}

TEST(AnimatedValue, ChangesAddUpAndEndAtTheLastModelValue) {
    AnimatedValue value(0);
    value.set(1, 0.0, Timing::of(Curve::linear, 1.0));
    EXPECT_DOUBLE_EQ(value.valueAt(0.0), 0);
    EXPECT_DOUBLE_EQ(value.valueAt(0.5), 0.5);
    // Reversed half-way: the presentation continues from 0.5 without a jump.
    value.set(0, 0.5, Timing::of(Curve::linear, 1.0));
    EXPECT_DOUBLE_EQ(value.valueAt(0.5), 0.5);
    EXPECT_DOUBLE_EQ(value.valueAt(1.0), 1 - 0.5);  // first run done (+1), second half-way (-0.5)
    // The first change ended at 1.0, but the second, begun at 0.5, runs until 1.5. That end itself
    // no longer counts as animating.
    EXPECT_TRUE(value.animatingAt(1.4));
    EXPECT_DOUBLE_EQ(value.valueAt(1.5), 0);
    EXPECT_FALSE(value.animatingAt(1.5));
}

TEST(AnimatedValue, ImmediateAndRepeatedSets) {
    AnimatedValue value(2);
    value.set(5, 0, Timing::immediate());
    // An immediate change shows at the very time it is set.
    EXPECT_EQ(value.valueAt(0), 5);
    value.set(5, 1, Timing::of(Curve::easeIn, 1));
    EXPECT_FALSE(value.animatingAt(1));  // the same model value starts nothing
}

}  // namespace
}  // namespace kestrovan
