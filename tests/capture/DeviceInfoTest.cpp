/*
 * Feeds the battery reader, the camera counter and the assembled device record from small file
 * trees in place of the system's folders, so the expected values do not depend on the machine. A
 * test fills its trees first, then hands their roots over, either directly or through
 * DeviceInfoSources. Where the real machine is read, the tests check only bounds, the presence of
 * keys or agreement with a second reading.
 */
#include "KestrovanLive/capture/DeviceInfo.h"

#include "KestrovanLive/platform/attest/ScriptedAttestationProvider.h"
#include "KestrovanLive/platform/host/MemoryBundle.h"

#include "SysfsTree.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

using test::SysfsTree;

// Each text ends in a newline, as sysfs files do, so the reader has to accept "80\n" as a number
// and "Battery\n" as a type.
void battery(const SysfsTree& tree, const std::string& name, const std::map<std::string, std::string>& files) {
    for (const auto& [file, text] : files) tree.write(name + "/" + file, text + "\n");
}

// The outer key of `supplies` is the supply's folder, the inner one a file in it. `expected` holds
// the level as a fraction of 1, or none when unknown, and then whether it is charging.
struct BatteryCase {
    const char* name;
    std::map<std::string, std::map<std::string, std::string>> supplies;
    BatteryState expected;
};

// Level and charging are judged apart: a malformed capacity with status Charging gives no level
// but still true. A capacity is divided by 100 and capped, so 104 gives 1.0, while -1 gives no
// level. Without a capacity the counters serve, 25000 / 50000 = 0.5, unless the full value is
// zero.
TEST(DeviceInfoBattery, ReadsTheFirstSystemBatteryWithDocumentedFallbacks) {
    const BatteryCase cases[] = {
        {"no supplies", {}, {std::nullopt, false}},
        {"80 % on a charger", {{"BAT0", {{"type", "Battery"}, {"capacity", "80"}, {"status", "Charging"}}}}, {0.8, true}},
        {"full and plugged in", {{"BAT0", {{"type", "Battery"}, {"capacity", "100"}, {"status", "Full"}}}}, {1.0, true}},
        {"discharging", {{"BAT0", {{"type", "Battery"}, {"capacity", "42"}, {"status", "Discharging"}}}}, {0.42, false}},
        {"not charging", {{"BAT0", {{"type", "Battery"}, {"capacity", "60"}, {"status", "Not charging"}}}}, {0.6, false}},
        {"unknown status", {{"BAT0", {{"type", "Battery"}, {"capacity", "5"}, {"status", "Unknown"}}}}, {0.05, false}},
        {"mains only", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, {std::nullopt, false}},
        {"no capacity, no status", {{"BAT0", {{"type", "Battery"}}}}, {std::nullopt, false}},
        {"malformed capacity", {{"BAT0", {{"type", "Battery"}, {"capacity", "eighty"}, {"status", "Charging"}}}},
         {std::nullopt, true}},
        {"negative capacity", {{"BAT0", {{"type", "Battery"}, {"capacity", "-1"}}}}, {std::nullopt, false}},
        {"capacity above 100", {{"BAT0", {{"type", "Battery"}, {"capacity", "104"}}}}, {1.0, false}},
        {"energy counters", {{"BAT0", {{"type", "Battery"}, {"energy_now", "25000"}, {"energy_full", "50000"}}}},
         {0.5, false}},
        {"charge counters, zero full", {{"BAT0", {{"type", "Battery"}, {"charge_now", "1"}, {"charge_full", "0"}}}},
         {std::nullopt, false}},
        {"a mouse battery is not the machine's",
         {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "90"}, {"status", "Charging"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "30"}, {"status", "Discharging"}}}},
         {0.3, false}},
        {"an empty slot is skipped",
         {{"BAT0", {{"type", "Battery"}, {"present", "0"}}}, {"BAT1", {{"type", "Battery"}, {"capacity", "70"}}}},
         {0.7, false}},
        {"first in name order", {{"BAT1", {{"type", "Battery"}, {"capacity", "20"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "10"}}}},
         {0.1, false}},
    };
    for (const auto& c : cases) {
        // A fresh tree for each case, since a supply left over from an earlier one could be picked
        // as the first battery.
        SysfsTree tree;
        for (const auto& [name, files] : c.supplies) battery(tree, name, files);
        EXPECT_EQ(readBattery(tree.root()), c.expected) << c.name;
    }
    // A missing folder is no error; it reads as the default state.
    EXPECT_EQ(readBattery("/nonexistent/power_supply"), BatteryState{});
}

// Each entry fails for its own reason: video0 has a fitting name but is a plain file, videox has
// no number, and null is no video name at all.
TEST(DeviceInfoCameras, CountsOnlyVideoNodesThatAnswerAsCaptureDevices) {
    SysfsTree dev;
    dev.write("video0", "not a device");  // opens, but is no V4L2 device
    dev.write("videox", "");
    dev.write("null", "");
    EXPECT_EQ(countCaptureDevices(dev.root()), 0);
    EXPECT_EQ(countCaptureDevices(dev.root() / "missing"), 0);
    // The real folder may hold any number of cameras, so only a count that is not negative can be
    // expected.
    EXPECT_GE(countCaptureDevices("/dev"), 0);
}

TEST(DeviceInfoRecord, HoldsEveryKeyWithTheHostIdentifierAndBattery) {
    SysfsTree power;
    battery(power, "BAT0", {{"type", "Battery"}, {"capacity", "80"}, {"status", "Charging"}});
    SysfsTree dev;

    DeviceInfoSources sources;
    sources.devRoot = dev.root();
    sources.powerSupplyRoot = power.root();
    // This one identifier must come back under both package_name and host_application.
    sources.bundle = std::make_shared<MemoryBundle>("com.example.host");
    auto attestation = std::make_shared<ScriptedAttestationProvider>();
    attestation->setSupported(true);
    sources.attestation = attestation;

    const Value info = deviceInfo(sources);
    EXPECT_EQ(info["num_cameras"], 0);
    EXPECT_EQ(info["package_name"], "com.example.host");
    EXPECT_EQ(info["host_application"], "com.example.host");
    EXPECT_EQ(info["supports_hardware_attestation"], true);
    // Memory is the one value here not taken from a prepared source, so only its type and sign are
    // checked.
    EXPECT_TRUE(info["total_memory_bytes"].is_number_unsigned());
    EXPECT_GT(info["total_memory_bytes"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(info["battery_level"], 0.8);
    EXPECT_EQ(info["battery_charging"], true);
    // The comma in the pattern rules out a longer number such as 0.8000001 in the text.
    EXPECT_NE(toJson(info).find(R"("battery_level":0.8,)"), std::string::npos) << toJson(info);
}

TEST(DeviceInfoRecord, UnknownValuesAreAbsentOrNeutral) {
    SysfsTree empty;
    DeviceInfoSources sources;
    sources.devRoot = empty.root();
    sources.powerSupplyRoot = empty.root();
    sources.bundle = std::make_shared<MemoryBundle>();

    // This record is made before an attestation provider is set below; both that state and a
    // provider without support must give false.
    const Value info = deviceInfo(sources);
    EXPECT_EQ(info["num_cameras"], 0);
    EXPECT_EQ(info["package_name"], "");
    EXPECT_EQ(info["host_application"], "");
    EXPECT_EQ(info["supports_hardware_attestation"], false) << "no hardware attestation on Linux";
    auto unsupported = std::make_shared<ScriptedAttestationProvider>();
    unsupported->setSupported(false);
    sources.attestation = unsupported;
    EXPECT_EQ(deviceInfo(sources)["supports_hardware_attestation"], false);
    // An unknown level leaves its key out, whereas the charging flag stays in the record as false.
    EXPECT_FALSE(info.contains("battery_level"));
    EXPECT_EQ(info["battery_charging"], false);
}

TEST(DeviceInfoRecord, MeasuresThisMachineByDefault) {
    const Value info = deviceInfo();
    // battery_level is not in this list because a machine without a battery has no such key.
    for (const char* key : {"num_cameras", "package_name", "host_application", "supports_hardware_attestation",
                            "total_memory_bytes", "battery_charging"})
        EXPECT_TRUE(info.contains(key)) << key;
    EXPECT_EQ(info["total_memory_bytes"].get<std::uint64_t>(), physicalMemoryBytes());
    EXPECT_GE(info["num_cameras"].get<int>(), 0);
}

}  // namespace
}  // namespace kestrovan
