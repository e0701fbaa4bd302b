/*
 * Sorts a network interface into a kind by probing the entries of its sysfs folder. classify()
 * first refuses names that would lead outside the root, then tries the Wi-Fi and cellular signs,
 * and reads the hardware type number only when those fail. The helpers turn a missing or
 * unreadable file into an empty answer or false, so a failed probe simply falls through to the
 * next.
 */
#include "KestrovanLive/platform/net/InterfaceClassifier.h"

#include "KestrovanLive/platform/files/SmallFile.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

namespace kestrovan {
namespace {

namespace fs = std::filesystem;

constexpr int arphrdEther = 1;
constexpr int arphrdLoopback = 772;
constexpr std::size_t maxFileBytes = 4096;

constexpr std::array<std::string_view, 6> cellularDrivers = {
    "qmi_wwan", "cdc_mbim", "mhi_net", "ipa", "huawei_cdc_ncm", "sierra_net"};

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Looks at the entry itself without following a link, so a link whose target is gone still counts
// as present.
bool entryExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// The whole text must be one decimal number once trailing blanks are cut: "772\n" gives 772, while
// "1x", an empty file or a value too large for int gives nothing.
std::optional<int> readInt(const fs::path& p) {
    auto text = readFilePrefix(p, maxFileBytes);
    if (!text) return std::nullopt;
    std::string_view v = *text;
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
    return value;
}

// The DEVTYPE value of a uevent file, "" when there is none.
std::string devType(const fs::path& uevent) {
    auto text = readFilePrefix(uevent, maxFileBytes);
    if (!text) return {};
    std::string_view rest = *text;
    constexpr std::string_view key = "DEVTYPE=";
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.starts_with(key)) return std::string(line.substr(key.size()));
    }
    return {};
}

bool hasCellularDriver(const fs::path& entry) {
    std::error_code ec;
    // Only the last part of the link's target matters: a target ending in "drivers/cdc_mbim" gives
    // "cdc_mbim".
    const fs::path target = fs::read_symlink(entry / "device" / "driver", ec);
    if (ec) return false;
    const std::string driver = target.filename().string();
    for (auto known : cellularDrivers)
        if (driver == known) return true;
    return false;
}

}  // namespace

InterfaceClassifier::InterfaceClassifier(std::filesystem::path root) : root_(std::move(root)) {}

InterfaceType InterfaceClassifier::classify(std::string_view name) const {
    if (!isPlainName(name)) return InterfaceType::other;
    const fs::path entry = root_ / fs::path(std::string(name));
    if (!entryExists(entry)) return InterfaceType::other;

    const std::string type = devType(entry / "uevent");
    if (entryExists(entry / "wireless") || entryExists(entry / "phy80211") || type == "wlan")
        return InterfaceType::wifi;
    if (type == "wwan" || hasCellularDriver(entry)) return InterfaceType::cellular;

    // Must come after the radio checks, since Wi-Fi interfaces usually report the Ethernet type
    // too. An absent number equals neither constant.
    const auto hwType = readInt(entry / "type");
    if (hwType == arphrdLoopback) return InterfaceType::loopback;
    if (hwType == arphrdEther && entryExists(entry / "device")) return InterfaceType::wiredEthernet;
    return InterfaceType::other;
}

}  // namespace kestrovan
