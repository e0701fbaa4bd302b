#pragma once
// Facts about the machine the library runs on, measured once per process: the operating
// system, the kernel, the processor architecture and, where the firmware tells, the
// hardware model and its maker.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// Where the facts are read from; the defaults are the system's own files.
struct DeviceFactSources {
    /// os-release files, first readable one wins (os-release(5)).
    std::vector<std::filesystem::path> osReleaseFiles = {"/etc/os-release", "/usr/lib/os-release"};
    /// The firmware's DMI folder, holding "product_name" and "sys_vendor".
    std::filesystem::path dmiFolder = "/sys/class/dmi/id";
};

/// The facts. A plain value record; every field is one line of printable text.
struct DeviceFacts {
    /// Value of a fact the machine does not reveal.
    static constexpr std::string_view unknown = "unknown";

    /// os-release NAME ("Debian GNU/Linux"); "Linux" without one.
    std::string osName;
    /// os-release VERSION_ID ("12"), else VERSION, else the kernel release.
    std::string osVersion;
    /// uname release ("6.1.0-18-amd64"); empty when uname fails.
    std::string kernelRelease;
    /// uname machine ("x86_64", "aarch64"); "unknown" when uname fails.
    std::string machine;
    /// DMI product_name ("ThinkPad X1 Carbon Gen 11"); "unknown" when not readable.
    std::string model;
    /// DMI sys_vendor ("LENOVO"); "unknown" when not readable.
    std::string manufacturer;

    /// The facts of this machine, measured on the first call and kept for the process.
    static const DeviceFacts& current();

    /// Measures the facts from `sources` and uname (no caching).
    static DeviceFacts measure(const DeviceFactSources& sources = {});

    friend bool operator==(const DeviceFacts&, const DeviceFacts&) = default;
};

/// The variables of an os-release text: KEY=value lines, values bare or in single or
/// double quotes (with \" \\ \$ \` escapes inside double quotes); comments and malformed
/// lines are skipped.
std::map<std::string, std::string> parseOsRelease(std::string_view text);

}  // namespace kestrovan
