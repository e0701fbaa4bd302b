// The screen-brightness and idle-timer layers over a fake sysfs tree and fake bus calls.

#include "KestrovanLive/platform/display/BacklightBrightness.h"
#include "KestrovanLive/platform/display/ScreenSaverInhibitor.h"

#include "../../capture/SysfsTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan {
namespace {

// Writes the three attribute files that make a folder count as a backlight, each value ending in a
// line break.
void device(const test::SysfsTree& tree, const std::string& name, const std::string& type, int level, int maximum) {
    tree.write(name + "/type", type + "\n");
    tree.write(name + "/brightness", std::to_string(level) + "\n");
    tree.write(name + "/max_brightness", std::to_string(maximum) + "\n");
}

// Reads the first line without its line break. A file that cannot be opened gives an empty text.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

TEST(BacklightBrightness, PrefersFirmwareAndWritesTheDevice) {
    test::SysfsTree tree;
    device(tree, "acpi_video0", "raw", 10, 20);
    // The type must decide here, because by name acpi_video0 would come first.
    device(tree, "intel_backlight", "firmware", 480, 960);
    tree.write("broken/brightness", "x\n");  // no maximum: not a device
    // The session call refuses each request, so the levels checked below can only come from
    // writing the file directly.
    auto backlight = BacklightBrightness::open(tree.root(), [](const std::string&, std::uint32_t) { return false; });
    ASSERT_TRUE(backlight);
    EXPECT_EQ(backlight->device().filename(), "intel_backlight");
    EXPECT_DOUBLE_EQ(backlight->brightness(), 0.5);
    backlight->setBrightness(0.75);
    // The fraction is scaled to the device's own maximum: 0.75 of 960 is 720.
    EXPECT_EQ(contents(tree.root() / "intel_backlight/brightness"), "720");
    EXPECT_DOUBLE_EQ(backlight->brightness(), 0.75);
    // 7 is cut to 1, the full 960.
    backlight->setBrightness(7);  // clamped
    EXPECT_EQ(contents(tree.root() / "intel_backlight/brightness"), "960");
}

TEST(BacklightBrightness, AsksTheSessionWhenTheDeviceIsNotWritable) {
    test::SysfsTree tree;
    device(tree, "panel", "platform", 50, 100);
    std::vector<std::pair<std::string, std::uint32_t>> calls;
    // Notes each request and reports success, so the backlight takes the level as set.
    auto backlight = BacklightBrightness::open(tree.root(), [&](const std::string& name, std::uint32_t level) {
        calls.emplace_back(name, level);
        return true;
    });
    ASSERT_TRUE(backlight);
    // A folder in place of the attribute cannot be written, not even by root.
    std::filesystem::remove(tree.root() / "panel/brightness");
    // The file has to go first, since a folder cannot be made under a name already taken. From
    // here on neither reading nor writing the attribute works.
    tree.mkdir("panel/brightness");
    backlight->setBrightness(0.3);
    backlight->setBrightness(0.3);  // the same level is not asked again
    backlight->setBrightness(0.6);
    // Three sets lead to two requests, with levels scaled to the maximum of 100: 0.3 becomes 30
    // and 0.6 becomes 60.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::uint32_t>>{{"panel", 30}, {"panel", 60}}));
    EXPECT_DOUBLE_EQ(backlight->brightness(), 0.6);  // unreadable: the value last set
}

TEST(ScreenBrightness, WithoutABacklightTheValueIsRemembered) {
    test::SysfsTree tree;
    // A missing folder gives no backlight rather than an error.
    EXPECT_FALSE(BacklightBrightness::open(tree.root() / "missing"));
    // The tree is empty, so the standard screen has no device and keeps the value itself, starting
    // at full brightness.
    auto screen = ScreenBrightness::standard(tree.root());
    EXPECT_DOUBLE_EQ(screen->brightness(), 1.0);
    screen->setBrightness(0.2);
    EXPECT_DOUBLE_EQ(screen->brightness(), 0.2);
    // NaN is turned into 0 and not stored, as a stored NaN would spoil later arithmetic.
    screen->setBrightness(NAN);
    EXPECT_DOUBLE_EQ(screen->brightness(), 0.0);
}

TEST(ScreenSaverInhibitor, HoldsOneInhibitionWhileDisabled) {
    std::vector<std::string> log;
    // The first call asks for an inhibition and returns its cookie, the second gives that cookie
    // back.
    ScreenSaverInhibitor::Calls calls{
        [&](const std::string& app, const std::string&) -> std::optional<std::uint32_t> {
            log.push_back("inhibit " + app);
            return 42;
        },
        [&](std::uint32_t cookie) { log.push_back("uninhibit " + std::to_string(cookie)); },
    };
    {
        ScreenSaverInhibitor idle("Host", calls);
        EXPECT_FALSE(idle.disabled());
        idle.setDisabled(true);
        // Setting the same state twice must not ask again, or a second inhibition would show in
        // the log.
        idle.setDisabled(true);
        EXPECT_TRUE(idle.inhibiting());
        idle.setDisabled(false);
        EXPECT_FALSE(idle.inhibiting());
        // Left disabled on purpose, so that the last "uninhibit 42" can only come from the
        // destructor.
        idle.setDisabled(true);
    }  // destruction hands the cookie back
    EXPECT_EQ(log, (std::vector<std::string>{"inhibit Host", "uninhibit 42", "inhibit Host", "uninhibit 42"}));
}

TEST(ScreenSaverInhibitor, WithoutAScreenSaverTheSettingIsRemembered) {
    int uninhibits = 0;
    // The inhibit call returns no cookie, as when no screen saver answers.
    ScreenSaverInhibitor idle("Host", {[](const std::string&, const std::string&) { return std::optional<std::uint32_t>(); },
                                       [&](std::uint32_t) { ++uninhibits; }});
    idle.setDisabled(true);
    EXPECT_TRUE(idle.disabled());
    // The wish and the held cookie are separate states: disabled is remembered, yet nothing is
    // inhibited.
    EXPECT_FALSE(idle.inhibiting());
    idle.setDisabled(false);
    EXPECT_FALSE(idle.disabled());
    // Without a cookie there is nothing to give back, so the second call must not be made.
    EXPECT_EQ(uninhibits, 0);
}

}  // namespace
}  // namespace kestrovan
