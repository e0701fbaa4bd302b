/*
 * Feeds scripted motion samples to the monitor on a virtual loop and reads back its smoothed
 * levels, attitude, tilt and stability. Samples are given to the source before start(), and the
 * loop then advances one updateInterval for each update wanted. Both levels start at zero and mix
 * each new magnitude with the previous level, so a result depends on how many updates have
 * arrived; table tests therefore build a new monitor for each case.
 */
#include "KestrovanLive/capture/MotionMonitor.h"

#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/sensors/ScriptedMotionSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>

namespace kestrovan {
namespace {

// The source delivers radians while the tests and the monitor's getters use degrees, so 180 here
// becomes pi in the sample.
double rad(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Puts the whole rotation on x and the whole acceleration on z, so for arguments that are not
// negative each magnitude equals its argument.
DeviceMotion sample(double rotation, double acceleration, Attitude attitudeDegrees = {}) {
    DeviceMotion m;
    m.rotationRate = {rotation, 0, 0};
    m.userAcceleration = {0, 0, acceleration};
    m.attitude = {rad(attitudeDegrees.yaw), rad(attitudeDegrees.pitch), rad(attitudeDegrees.roll)};
    return m;
}

class MotionMonitorTest : public ::testing::Test {
protected:
    MotionMonitorTest() {
        auto owned = std::make_unique<ScriptedMotionSource>();
        // Taken before the move, since the monitor owns the source afterwards. The pointer is
        // valid only as long as the monitor lives.
        source = owned.get();
        monitor = std::make_unique<MotionMonitor>(loop, std::move(owned));
    }

    // Starts the monitor and lets `samples` arrive, leaving it running.
    void run(const std::vector<std::optional<DeviceMotion>>& samples) {
        // An empty entry stands for an update that arrives without a sample. It still takes up one
        // interval, so the advance below covers the full list.
        source->queue(samples);
        monitor->start();
        loop.advance(MotionMonitor::updateInterval * static_cast<int>(samples.size()));
    }

    // Declared before the monitor and so destroyed after it: a monitor that is still running can
    // withdraw its updates from a loop that exists.
    VirtualLoop loop;
    ScriptedMotionSource* source = nullptr;
    std::unique_ptr<MotionMonitor> monitor;
};

TEST_F(MotionMonitorTest, UpdatesArriveEveryThirtiethOfASecondOnceStarted) {
    source->hold(sample(0, 0));
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(source->updates(), 0) << "nothing before start()";

    monitor->start();
    // Stops one clock tick short of the interval, which shows that the first update comes a full
    // interval after start() and not at once.
    loop.advance(MotionMonitor::updateInterval - Duration(1));
    EXPECT_EQ(source->updates(), 0);
    loop.advance(Duration(1));
    EXPECT_EQ(source->updates(), 1);
    loop.advance(MotionMonitor::updateInterval * 29);
    EXPECT_EQ(source->updates(), 30);

    monitor->stop();
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(source->updates(), 30) << "no update after stop()";
}

TEST_F(MotionMonitorTest, LevelsAreSmoothedAndAttitudeIsInDegrees) {
    run({sample(1, 1, {10, -20, 30}), sample(1, 1, {11, -21, 31})});
    // The first sample gives 0.2 x 1 + 0.8 x 0 = 0.2, the second 0.2 + 0.8 x 0.2 = 0.36. The
    // acceleration goes from 0.3 to 0.3 + 0.7 x 0.3 = 0.51 in the same way.
    EXPECT_FLOAT_EQ(monitor->motionLevel(), 0.2f * 1 + 0.8f * 0.2f);
    EXPECT_FLOAT_EQ(monitor->accel(), 0.3f * 1 + 0.7f * 0.3f);
    // Attitude is not smoothed: the value is that of the latest sample, 11 and not something
    // between 10 and 11. The tolerance absorbs the conversion to radians and back.
    EXPECT_NEAR(monitor->yaw(), 11, 1e-4);
    EXPECT_NEAR(monitor->pitch(), -21, 1e-4);
    EXPECT_NEAR(monitor->roll(), 31, 1e-4);
}

TEST_F(MotionMonitorTest, MagnitudesUseAllThreeAxes) {
    DeviceMotion m;
    m.rotationRate = {3, 4, 0};             // |r| = 5
    m.userAcceleration = {0.6, 0, 0.8};     // |a| = 1
    run({m});
    // One sample from zero: 0.2 x 5 = 1.0 for the rotation and 0.3 x 1 = 0.3 for the acceleration.
    EXPECT_FLOAT_EQ(monitor->motionLevel(), 1.0f);
    EXPECT_FLOAT_EQ(monitor->accel(), 0.3f);
}

TEST_F(MotionMonitorTest, StopZeroesLevelsAtOnceKeepsAttitudeAndRestartBeginsFromZero) {
    run({sample(2, 1, {40, 5, 6})});
    ASSERT_GT(monitor->motionLevel(), 0);
    monitor->stop();
    EXPECT_EQ(monitor->motionLevel(), 0);
    EXPECT_EQ(monitor->accel(), 0);
    EXPECT_NEAR(monitor->yaw(), 40, 1e-4);

    run({sample(2, 1)});
    // Had the old level survived stop(), this would be 0.4 + 0.8 x 0.4 = 0.72, and the
    // acceleration 0.51.
    EXPECT_FLOAT_EQ(monitor->motionLevel(), 0.4f);
    EXPECT_FLOAT_EQ(monitor->accel(), 0.3f);
}

TEST_F(MotionMonitorTest, MissingAndNonFiniteSamplesChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    DeviceMotion badRate = sample(1, 1);
    badRate.rotationRate.y = nan;
    DeviceMotion badAttitude = sample(1, 1, {50, 0, 0});
    badAttitude.attitude.roll = std::numeric_limits<double>::infinity();

    // Only the first sample may count. A bad sample is dropped whole: badRate has a valid
    // acceleration and badAttitude a valid yaw of 50, yet neither gets through. A NaN let into a
    // level would stay there, as each new level is built from the previous one.
    run({sample(1, 1, {10, 0, 0}), std::nullopt, badRate, badAttitude});
    EXPECT_EQ(source->updates(), 4);
    EXPECT_FLOAT_EQ(monitor->motionLevel(), 0.2f);
    EXPECT_FLOAT_EQ(monitor->accel(), 0.3f);
    EXPECT_NEAR(monitor->yaw(), 10, 1e-4);
}

struct TiltCase {
    const char* name;
    Attitude baseline;
    Attitude current;
    float tilt;
};

// Each axis is measured the short way round the circle: 170 to -170 differ by 340, which counts as
// 360 - 340 = 20. The sign is dropped before the axes are compared, so {3, -6, 2} gives 6, and 180
// is the largest distance possible.
TEST_F(MotionMonitorTest, TiltIsTheLargestAxisDistanceAcrossTheSeam) {
    const TiltCase cases[] = {
        {"across 180", {170, 0, 0}, {-170, 0, 0}, 20},
        {"largest axis", {0, 0, 0}, {3, -6, 2}, 6},
        {"same attitude", {12, 34, 56}, {12, 34, 56}, 0},
        {"opposite", {90, 0, 0}, {-90, 0, 0}, 180},
        {"roll across -180", {0, 0, -175}, {0, 0, 179}, 6},
    };
    for (const auto& c : cases) {
        // The lambda is called on the spot, so the source already holds its sample when the
        // monitor takes ownership.
        MotionMonitor m(loop, [&] {
            auto s = std::make_unique<ScriptedMotionSource>();
            s->hold(sample(0, 0, c.current));
            return s;
        }());
        m.start();
        // One update has to arrive before tilt() is read; until then the attitude is still zero
        // and not c.current.
        loop.advance(MotionMonitor::updateInterval);
        EXPECT_NEAR(m.tilt(static_cast<float>(c.baseline.yaw), static_cast<float>(c.baseline.pitch),
                           static_cast<float>(c.baseline.roll)),
                    c.tilt, 1e-3)
            << c.name;
    }
}

struct StabilityCase {
    const char* name;
    double rotation;      // one sample: motionLevel = 0.2 x rotation
    double acceleration;  // accel = 0.3 x acceleration
    Attitude current;     // against a baseline of 0
    MotionMonitor::Stability expected;
};

// Rotation, acceleration and tilt can each raise the result alone. The limit for hard lies above a
// motionLevel of 1: rotation 5 gives exactly 1.0 and stays soft, 5.05 gives 1.01 and is hard.
TEST_F(MotionMonitorTest, StabilityThresholds) {
    using S = MotionMonitor::Stability;
    const StabilityCase cases[] = {
        {"still", 0, 0, {}, S::stable},
        {"tilt 6 with low levels", 0, 0, {3, -6, 2}, S::soft},
        {"tilt 13", 0, 0, {0, 13, 0}, S::hard},
        {"motionLevel exactly 1", 5, 0, {}, S::soft},
        {"motionLevel 1.01", 5.05, 0, {}, S::hard},
        {"motionLevel 0.36", 1.8, 0, {}, S::soft},
        {"accel 0.3", 0, 1, {}, S::soft},
        {"accel 0.6", 0, 2, {}, S::hard},
        {"accel 0.21", 0, 0.7, {}, S::stable},
    };
    for (const auto& c : cases) {
        auto owned = std::make_unique<ScriptedMotionSource>();
        owned->hold(sample(c.rotation, c.acceleration, c.current));
        MotionMonitor m(loop, std::move(owned));
        m.start();
        // Exactly one update, as the table's factors assume. A second one with the same sample
        // would lift rotation 5 from 1.0 to 1.8 and turn soft into hard.
        loop.advance(MotionMonitor::updateInterval);
        EXPECT_EQ(m.stability(0, 0, 0), c.expected) << c.name << " (motionLevel " << m.motionLevel()
                                                      << ", accel " << m.accel() << ")";
    }
}

TEST(MotionMonitorUnavailable, StartDoesNothingAndEverythingStaysStable) {
    VirtualLoop loop;
    auto owned = std::make_unique<ScriptedMotionSource>(false);
    auto* source = owned.get();
    // Strong enough to read as hard if it ever arrived, so the stable result below shows that it
    // did not.
    source->hold(sample(9, 9, {30, 30, 30}));
    MotionMonitor monitor(loop, std::move(owned));
    EXPECT_FALSE(monitor.available());
    monitor.start();
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(source->updates(), 0);
    EXPECT_EQ(monitor.motionLevel(), 0);
    EXPECT_EQ(monitor.stability(0, 0, 0), MotionMonitor::Stability::stable);
    EXPECT_EQ(monitor.stability(0, 6, 0), MotionMonitor::Stability::soft) << "tilt from the unchanged attitude";
}

TEST(MotionMonitorLifetime, DestroyingARunningMonitorWithdrawsItsUpdates) {
    VirtualLoop loop;
    {
        auto owned = std::make_unique<ScriptedMotionSource>();
        owned->hold(sample(1, 1));
        MotionMonitor monitor(loop, std::move(owned));
        // stop() is left out on purpose: leaving the scope must withdraw the updates through the
        // destructor alone.
        monitor.start();
        loop.advance(MotionMonitor::updateInterval);
    }
    EXPECT_EQ(loop.queuedJobs(), 0u);
    loop.advance(std::chrono::seconds(1));  // nothing left to run into freed memory
}

TEST(MotionMonitorLinux, WithoutIioSensorsTheMachineHasNoDeviceMotion) {
    if (std::filesystem::exists("/sys/bus/iio/devices")) GTEST_SKIP() << "this machine has IIO devices";
    VirtualLoop loop;
    // Without a source argument the monitor picks the machine's own, so the result depends on the
    // hardware; hence the skip above.
    MotionMonitor monitor(loop);
    EXPECT_FALSE(monitor.available());
    monitor.start();
    EXPECT_EQ(loop.queuedJobs(), 0u);
}

}  // namespace
}  // namespace kestrovan
