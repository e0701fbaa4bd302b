/*
 * Checks how device facts are gathered from os-release text and DMI files, using files in a
 * temporary folder in place of the system's own. The same sources are measured twice, first with
 * usable files and then with os-release gone and overlong DMI values, which brings out the
 * fallbacks and the length limit. The last test compares the shared instance with a new
 * measurement of the real machine.
 */
#include "KestrovanLive/platform/device/DeviceFacts.h"

#include "ServiceTestSupport.h"

#include <fstream>

namespace kestrovan::test {
namespace {

// The temporary stream is closed at the end of its statement, so the text is on file before a
// measurement reads it.
void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(ParseOsRelease, QuotedBareAndMalformedLines) {
    const auto values = parseOsRelease(
        "# comment\n"
        "NAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID='12'\n"
        "ID=debian\n"
        "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"\r\n"
        "  INDENTED=yes  \n"
        "BROKEN=\"unterminated\n"
        "BARE=two words\n"
        "lower_case=ok\n"
        "BAD-KEY=x\n"
        "=nokey\n"
        "EMPTY=\n");
    // Comparing the whole map also proves which lines are dropped: the unterminated quote, the
    // bare value with a space, the key with a hyphen and the line without a key.
    const std::map<std::string, std::string> expected = {
        {"NAME", "Debian GNU/Linux"}, {"VERSION_ID", "12"}, {"ID", "debian"},
        {"PRETTY_NAME", "Say \"hi\" \\ $HOME"}, {"INDENTED", "yes"}, {"lower_case", "ok"}, {"EMPTY", ""},
    };
    EXPECT_EQ(values, expected);
}

TEST(DeviceFacts, ReadFromTheGivenFilesWithFallbacks) {
    TempFolder folder;
    DeviceFactSources sources;
    sources.osReleaseFiles = {folder.path() / "missing", folder.path() / "os-release"};
    sources.dmiFolder = folder.path() / "dmi";
    write(folder.path() / "os-release", "NAME=\"Fedora Linux\"\nVERSION=\"40 (Workstation)\"\n");
    // The control byte disappears, the outer spaces are trimmed and the second line is ignored.
    write(sources.dmiFolder / "product_name", "  ThinkPad X1\x01 Carbon  \nsecond line\n");
    write(sources.dmiFolder / "sys_vendor", "LENOVO\n");

    const DeviceFacts facts = DeviceFacts::measure(sources);
    EXPECT_EQ(facts.osName, "Fedora Linux");
    EXPECT_EQ(facts.osVersion, "40 (Workstation)");  // no VERSION_ID
    EXPECT_EQ(facts.model, "ThinkPad X1 Carbon");
    EXPECT_EQ(facts.manufacturer, "LENOVO");
    EXPECT_FALSE(facts.kernelRelease.empty());
    EXPECT_FALSE(facts.machine.empty());

    std::filesystem::remove(folder.path() / "os-release");
    std::filesystem::remove_all(sources.dmiFolder);
    write(sources.dmiFolder / "product_name", std::string(1000, 'M'));
    write(sources.dmiFolder / "sys_vendor", std::string(255, 'V') + " Corporation");
    const DeviceFacts bare = DeviceFacts::measure(sources);
    EXPECT_EQ(bare.osName, "Linux");
    EXPECT_EQ(bare.osVersion, bare.kernelRelease);
    EXPECT_EQ(bare.model, std::string(256, 'M'));
    EXPECT_EQ(bare.manufacturer, std::string(255, 'V'));  // cut after the space: no space left at the end
}

TEST(DeviceFacts, CurrentIsMeasuredOnce) {
    EXPECT_EQ(&DeviceFacts::current(), &DeviceFacts::current());
    EXPECT_EQ(DeviceFacts::current(), DeviceFacts::measure());
}

}  // namespace
}  // namespace kestrovan::test
