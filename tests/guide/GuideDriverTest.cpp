#include "KestrovanLive/guide/GuideDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace kestrovan {
namespace {

LoopTime at(double seconds) {
    return LoopTime(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
}

/// Asks the driver for frames at 60 per second from `from` to `to` seconds; the last index.
std::int64_t play(GuideDriver& d, double from, double to) {
    std::int64_t index = 0;
    for (double t = from; t <= to + 1e-9; t += 1.0 / 60) index = d.frameIndex(at(t));
    return index;
}

GuideDriver driver(const char* dir, double progress = 0, bool wrong = false) {
    GuideDriver d;
    d.dir = dir;
    d.progress = progress;
    d.wrong = wrong;
    return d;
}

TEST(GuideDriver, ClipTable) {
    const auto& table = GuideDriver::clipTable();
    ASSERT_EQ(table.size(), 4u);
    const auto expect = [&](const char* dir, double start, double peak, double loopEnd) {
        const GuideDriver::Clip& c = table.at(dir);
        EXPECT_EQ(c.start, start) << dir;
        EXPECT_EQ(c.peak, peak) << dir;
        EXPECT_EQ(c.loopEnd, loopEnd) << dir;
    };
    expect("right", 90, 120, 198);
    expect("left", 240, 276, 342);
    expect("up", 396, 420, 498);
    expect("down", 540, 576, 654);
}

TEST(GuideDriver, ScrubSettlesAtTheProgressTarget) {
    // start + (peak + 6 − start) × min(progress, 1), once the smoothing has caught up.
    const struct {
        const char* dir;
        double progress;
        double target;
    } cases[] = {
        {"right", 0.5, 108}, {"right", 1, 126},   {"right", 1.7, 126}, {"right", 0.0801, 92.8836},
        {"left", 0.5, 261},  {"up", 0.25, 403.5},   {"down", 1, 582},
    };
    for (const auto& c : cases) {
        GuideDriver d = driver(c.dir, c.progress);
        play(d, 0, 4);
        EXPECT_NEAR(d.pos, c.target, 1e-6) << c.dir << " " << c.progress;
        EXPECT_EQ(d.demo, 0) << c.dir << " " << c.progress;
    }
}

TEST(GuideDriver, IndexTruncatesTowardZero) {
    // The position approaches 108 from below and never quite reaches it.
    GuideDriver d = driver("right", 0.5);
    EXPECT_EQ(play(d, 0, 4), 107);
    EXPECT_LT(d.pos, 108);
}

TEST(GuideDriver, DemonstrationLoopPlaysHoldsAndRestarts) {
    GuideDriver d = driver("right");
    EXPECT_EQ(d.frameIndex(at(0)), 90);  // the first frame: the clip's start, no step yet
    EXPECT_EQ(d.last, "right");

    std::int64_t previous = 90;
    std::int64_t highest = 0;
    for (double t = 1.0 / 60; t < 4.8; t += 1.0 / 60) {
        const std::int64_t index = d.frameIndex(at(t));
        EXPECT_GE(index, previous) << t;  // it only moves forward within the cycle
        previous = index;
        highest = std::max(highest, index);
    }
    EXPECT_EQ(highest, 197);  // eases up to 198 without reaching it
    EXPECT_NEAR(d.demo, 4.8, 1e-6);

    // One cycle is (108 + 18.2) / 26 s; then the target is the start again.
    const double cycle = (108 + 18.2) / 26;
    play(d, 4.8 + 1.0 / 60, cycle + 0.5);
    EXPECT_LT(d.pos, 110);
    EXPECT_GT(d.pos, 90);
}

TEST(GuideDriver, ProgressOfExactlyTheThresholdStillLoops) {
    GuideDriver loop = driver("right", 0.08);
    play(loop, 0, 1);
    EXPECT_NEAR(loop.demo, 1, 1e-6);

    // Just above it the loop stops and its time returns to 0.
    loop.progress = 0.081;
    loop.frameIndex(at(1 + 1.0 / 60));
    EXPECT_EQ(loop.demo, 0);
}

TEST(GuideDriver, WrongDirectionDuringAScrubReplaysTheLoopFromItsStart) {
    GuideDriver d = driver("right", 0.9);
    play(d, 0, 2);
    EXPECT_NEAR(d.pos, 122.4, 1e-3);
    EXPECT_EQ(d.demo, 0);

    d.wrong = true;
    double before = d.pos;
    for (int i = 1; i <= 12; ++i) {
        d.frameIndex(at(2 + i / 60.0));
        EXPECT_LT(d.pos, before) << i;  // easing back towards the start
        before = d.pos;
    }
    EXPECT_NEAR(d.demo, 12 / 60.0, 1e-9);  // the loop counts from its beginning
    EXPECT_EQ(d.last, "right");
}

TEST(GuideDriver, NewDirectionJumpsToItsClip) {
    GuideDriver d = driver("right", 0.6);
    play(d, 0, 2);
    d.dir = "left";
    d.progress = 0;
    EXPECT_EQ(d.frameIndex(at(2 + 1.0 / 60)), 240);
    EXPECT_EQ(d.last, "left");
    EXPECT_NEAR(d.demo, 1.0 / 60, 1e-9);
}

TEST(GuideDriver, SameDirectionAgainContinuesWhereItStopped) {
    GuideDriver d = driver("right");
    play(d, 0, 1);
    const double pos = d.pos;
    const double demo = d.demo;

    // The tile was away for 3 s: the first request takes one step of 0.1 s.
    d.progress = 0;
    d.frameIndex(at(4));
    EXPECT_NEAR(d.demo, demo + 0.1, 1e-9);
    const double target = 90 + (demo + 0.1) * 26;
    EXPECT_NEAR(d.pos, pos + (target - pos) * 0.9, 1e-9);
}

TEST(GuideDriver, LongAndBackwardStepsAreCapped) {
    GuideDriver late = driver("up");
    GuideDriver prompt = driver("up");
    play(late, 0, 1);
    play(prompt, 0, 1);
    late.frameIndex(*late.clock + std::chrono::milliseconds(500));  // 0.5 s apart ...
    prompt.frameIndex(*prompt.clock + std::chrono::milliseconds(100));  // ... is taken as 0.1 s
    EXPECT_EQ(late.pos, prompt.pos);
    EXPECT_EQ(late.demo, prompt.demo);

    // A clock that goes back takes no step at all.
    const double pos = late.pos;
    const double demo = late.demo;
    const LoopTime earlier = *late.clock - std::chrono::milliseconds(300);
    late.frameIndex(earlier);
    EXPECT_EQ(late.pos, pos);
    EXPECT_EQ(late.demo, demo);
    EXPECT_EQ(late.clock, earlier);
}

}  // namespace
}  // namespace kestrovan
