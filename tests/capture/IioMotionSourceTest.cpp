/*
 * Checks the way from raw sensor files to motion samples, first piece by piece and then as a
 * whole. Channel files in a temporary sysfs-like tree are read and scaled into three-axis vectors,
 * a filter joins acceleration and rotation rate into attitude and user acceleration, and a source
 * runs both on a timer. The filter keeps its attitude between updates, so the order of update
 * calls and their time steps decide each result. The last test uses a virtual loop, so time moves
 * only when the test advances it.
 */
#include "KestrovanLive/platform/sensors/AttitudeFilter.h"
#include "KestrovanLive/platform/sensors/IioAxes.h"
#include "KestrovanLive/platform/sensors/IioMotionSource.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"

#include "SysfsTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kestrovan {
namespace {

using test::SysfsTree;

// Writes one three-axis channel group into `device` with a shared scale.
void writeAxes(const SysfsTree& tree, const std::string& device, const std::string& kind, int x, int y, int z,
               const std::string& scale) {
    // Each value ends in a line feed, as sysfs files do, so the readers have to accept it. Files
    // already in the directory under other names, such as an offset, stay as they are.
    tree.write(device + "/in_" + kind + "_x_raw", std::to_string(x) + "\n");
    tree.write(device + "/in_" + kind + "_y_raw", std::to_string(y) + "\n");
    tree.write(device + "/in_" + kind + "_z_raw", std::to_string(z) + "\n");
    tree.write(device + "/in_" + kind + "_scale", scale + "\n");
}

// The value per axis is (raw + offset) * scale: x = 100 * 0.02 = 2, y = -200 * 0.01 = -2, z =
// (1000 - 10) * 0.01 = 9.9. A missing offset counts as zero.
TEST(IioAxes, ReadsRawPlusOffsetTimesScaleAndAppliesTheMountMatrix) {
    SysfsTree tree;
    writeAxes(tree, "iio:device0", "accel", 100, -200, 1000, "0.01");
    tree.write("iio:device0/in_accel_z_offset", "-10\n");
    tree.write("iio:device0/in_accel_x_scale", "0.02\n");  // a per-axis scale wins over the shared one

    auto axes = IioAxes::find(tree.root() / "iio:device0", "accel");
    ASSERT_TRUE(axes);
    auto v = axes->read();
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->x, 2.0);
    EXPECT_DOUBLE_EQ(v->y, -2.0);
    EXPECT_DOUBLE_EQ(v->z, 9.9);

    tree.write("iio:device0/in_accel_mount_matrix", "0, 1, 0; -1, 0, 0; 0, 0, 1\n");
    // The axes are looked up again because the first lookup took place before the matrix file
    // existed. Its rows then give x' = y = -2, y' = -x = -2 and z' = z.
    axes = IioAxes::find(tree.root() / "iio:device0", "accel");
    v = axes->read();
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(v->x, -2.0);
    EXPECT_DOUBLE_EQ(v->y, -2.0);
    EXPECT_DOUBLE_EQ(v->z, 9.9);
}

TEST(IioAxes, MissingOrMalformedChannelsGiveNone) {
    SysfsTree tree;
    writeAxes(tree, "a", "anglvel", 1, 2, 3, "0.001");
    std::filesystem::remove(tree.root() / "a/in_anglvel_z_raw");
    EXPECT_FALSE(IioAxes::find(tree.root() / "a", "anglvel")) << "an axis missing";

    writeAxes(tree, "b", "anglvel", 1, 2, 3, "fast");
    EXPECT_FALSE(IioAxes::find(tree.root() / "b", "anglvel")) << "a scale that is not a number";

    writeAxes(tree, "c", "anglvel", 1, 2, 3, "0.001");
    auto axes = IioAxes::find(tree.root() / "c", "anglvel");
    ASSERT_TRUE(axes);
    // The lookup has already succeeded, so the same object must notice the change: read() goes
    // back to the files and reports none instead of an earlier value.
    tree.write("c/in_anglvel_y_raw", "12abc\n");
    EXPECT_FALSE(axes->read()) << "a raw value that is not an integer";
    std::filesystem::remove(tree.root() / "c/in_anglvel_y_raw");
    EXPECT_FALSE(axes->read()) << "a raw file that went away";

    EXPECT_FALSE(IioAxes::find(tree.root() / "nowhere", "accel"));
}

TEST(IioAxes, ParsesMountMatricesAndNumbersStrictly) {
    // A matrix is exactly three rows of three numbers, with commas inside a row and semicolons
    // between rows; blanks are optional. An empty field or a surplus row or column refuses the
    // whole text.
    EXPECT_EQ(IioAxes::parseMountMatrix("1, 0, 0; 0, 1, 0; 0, 0, 1\n"),
              (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(IioAxes::parseMountMatrix("0,-1,0;1,0,0;0,0,-1"), (std::array<double, 9>{0, -1, 0, 1, 0, 0, 0, 0, -1}));
    for (const char* bad : {"", "1, 0; 0, 1", "1, 0, 0; 0, 1, 0", "1, 0, 0, 0; 0, 1, 0; 0, 0, 1",
                            "1, 0, 0; 0, 1, 0; 0, 0, 1; 1, 1, 1", "a, 0, 0; 0, 1, 0; 0, 0, 1", "1,,0;0,1,0;0,0,1"}) {
        EXPECT_FALSE(IioAxes::parseMountMatrix(bad)) << '"' << bad << '"';
    }
    // Surrounding blanks and a leading plus are accepted, though std::from_chars alone would
    // refuse both. Conversely "nan" and "inf", which it would accept, must give none, as must
    // 1e999, which exceeds the range of a double.
    EXPECT_EQ(IioAxes::parseNumber(" 0.5\n"), 0.5);
    EXPECT_EQ(IioAxes::parseNumber("+2"), 2.0);
    for (const char* bad : {"", "nan", "inf", "1e999", "0.5x", "- 1"}) EXPECT_FALSE(IioAxes::parseNumber(bad)) << bad;
}

TEST(AttitudeFilter, AtRestFlatGivesNoMotionAndATiltIsMeasured) {
    AttitudeFilter filter;
    // The first accepted update takes pitch and roll from the direction of gravity, so a time step
    // of 0 is enough. Acceleration is in units of g here.
    auto flat = filter.update({0, 0, 1}, {0, 0, 0}, 0);
    ASSERT_TRUE(flat);
    EXPECT_NEAR(flat->attitude.pitch, 0, 1e-12);
    EXPECT_NEAR(flat->attitude.roll, 0, 1e-12);
    EXPECT_NEAR(std::hypot(flat->userAcceleration.x, flat->userAcceleration.y, flat->userAcceleration.z), 0, 1e-12);

    const double a = 0.3;  // radians about x
    // A new filter is needed: the first one already holds a level attitude and would move towards
    // the tilt only gradually.
    AttitudeFilter tipped;
    auto m = tipped.update({0, std::sin(a), std::cos(a)}, {0, 0, 0}, 0);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->attitude.pitch, a, 1e-12);
    EXPECT_NEAR(m->attitude.roll, 0, 1e-12);
    EXPECT_NEAR(std::hypot(m->userAcceleration.x, m->userAcceleration.y, m->userAcceleration.z), 0, 1e-12);
}

TEST(AttitudeFilter, FollowsTheGyroscopeAndIsPulledBackByGravity) {
    AttitudeFilter filter;
    ASSERT_TRUE(filter.update({0, 0, 1}, {0, 0, 0}, 0));
    // Turning about z at 1 rad/s for 0.5 s: yaw follows the integrated rate.
    std::optional<DeviceMotion> m;
    // 15 steps of 1/30 s at 1 rad/s make 0.5 rad. Turning about the vertical leaves the gravity
    // reading unchanged, so gravity cannot correct yaw and the integral stands in full.
    for (int i = 0; i < 15; ++i) m = filter.update({0, 0, 1}, {0, 0, 1}, 1.0 / 30);
    EXPECT_NEAR(m->attitude.yaw, 0.5, 1e-9);
    // A rate about x that gravity does not confirm moves pitch only part of the way ...
    for (int i = 0; i < 30; ++i) m = filter.update({0, 0, 1}, {0.5, 0, 0}, 1.0 / 30);
    // 30 steps at 0.5 rad/s would add up to 0.5 rad, while the level gravity reading pulls back at
    // each of them.
    EXPECT_GT(m->attitude.pitch, 0.1);
    EXPECT_LT(m->attitude.pitch, 0.5) << "integration alone would give 0.5 rad";
    // ... and once it stops, gravity pulls pitch back.
    for (int i = 0; i < 300; ++i) m = filter.update({0, 0, 1}, {0, 0, 0}, 1.0 / 30);
    // 300 steps are 10 s of rest, long enough for the remaining tilt to fade below 0.01 rad.
    EXPECT_NEAR(m->attitude.pitch, 0, 1e-2);
}

TEST(AttitudeFilter, UserAccelerationIsWhatGravityDoesNotExplain) {
    AttitudeFilter filter;
    ASSERT_TRUE(filter.update({0, 0, 1}, {0, 0, 0}, 0));
    auto m = filter.update({0.5, 0, 1}, {0, 0, 0}, 1.0 / 30);  // a push along x
    ASSERT_TRUE(m);
    // Of the 0.5 g push nearly all must remain as user acceleration. Taking the reading's
    // direction as gravity outright would leave only sqrt(1.25) - 1, about 0.12.
    EXPECT_GT(std::hypot(m->userAcceleration.x, m->userAcceleration.y, m->userAcceleration.z), 0.45);
}

TEST(AttitudeFilter, RejectsUnusableReadingsAndBoundsLongGaps) {
    AttitudeFilter filter;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(filter.update({0, 0, 0}, {0, 0, 0}, 0)) << "free fall has no direction";
    EXPECT_FALSE(filter.update({nan, 0, 1}, {0, 0, 0}, 0));
    EXPECT_FALSE(filter.update({0, 0, 1}, {0, nan, 0}, 0));
    // Refused readings leave the filter usable: the next good one still starts it.
    ASSERT_TRUE(filter.update({0, 0, 1}, {0, 0, 0}, 0));
    auto m = filter.update({0, 0, 1}, {0, 0, 1}, 60.0);  // a minute-long stall
    // At 1 rad/s the yaw equals the seconds integrated, so the minute shows up as maxStepSeconds.
    // The NaN step after it adds nothing, yet still yields a sample.
    EXPECT_NEAR(m->attitude.yaw, AttitudeFilter::maxStepSeconds, 1e-12);
    m = filter.update({0, 0, 1}, {0, 0, 1}, nan);
    EXPECT_NEAR(m->attitude.yaw, AttitudeFilter::maxStepSeconds, 1e-12);
}

TEST(IioMotionSource, NeedsBothAnAccelerometerAndAGyroscope) {
    SysfsTree tree;
    tree.write("iio:device0/name", "accel_3d\n");
    writeAxes(tree, "iio:device0", "accel", 0, 0, 1000, "0.00980665");
    EXPECT_FALSE(IioMotionSource(tree.root()).isDeviceMotionAvailable()) << "accelerometer only";

    writeAxes(tree, "iio:device1", "anglvel", 0, 0, 0, "0.001");
    // The two sensors may sit in different device directories. Each check builds its own source,
    // so it sees the tree as it stands at that point.
    EXPECT_TRUE(IioMotionSource(tree.root()).isDeviceMotionAvailable());

    EXPECT_FALSE(IioMotionSource(tree.root() / "absent").isDeviceMotionAvailable());
    writeAxes(tree, "not-iio/trigger0", "accel", 0, 0, 1000, "0.01");
    EXPECT_FALSE(IioMotionSource(tree.root() / "not-iio").isDeviceMotionAvailable());
}

TEST(IioMotionSource, DeliversFilteredSamplesOnTheLoopAndNoneWhenAReadFails) {
    SysfsTree tree;
    writeAxes(tree, "iio:device0", "accel", 0, 0, 1000, "0.00980665");  // 9.80665 m/s² = 1 g on z
    writeAxes(tree, "iio:device0", "anglvel", 0, 0, 2000, "0.001");     // 2 rad/s about z
    IioMotionSource source(tree.root());
    ASSERT_TRUE(source.isDeviceMotionAvailable());

    VirtualLoop loop;
    std::vector<std::optional<DeviceMotion>> got;
    source.startDeviceMotionUpdates(loop, std::chrono::milliseconds(100),
                                    [&](const std::optional<DeviceMotion>& m) { got.push_back(m); });
    // With a period of 100 ms, 200 ms bring two samples. The first sets the attitude with yaw 0,
    // and the second integrates the 0.1 s between them.
    loop.advance(std::chrono::milliseconds(200));
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[0] && got[1]);
    EXPECT_NEAR(got[1]->rotationRate.z, 2.0, 1e-12);
    EXPECT_NEAR(got[1]->attitude.yaw, 0.2, 1e-9) << "2 rad/s over the 0.1 s between samples";
    EXPECT_NEAR(std::hypot(got[1]->userAcceleration.x, got[1]->userAcceleration.y, got[1]->userAcceleration.z), 0,
                1e-9);

    // A failed read still calls the handler, with an empty optional, so a listener can tell a lost
    // reading from a pause in updates.
    tree.write("iio:device0/in_accel_x_raw", "garbage\n");
    loop.advance(std::chrono::milliseconds(100));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FALSE(got[2]);

    source.stopDeviceMotionUpdates();
    // A second would bring ten more samples if the updates were still running.
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(got.size(), 3u);
}

}  // namespace
}  // namespace kestrovan
