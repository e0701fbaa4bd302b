#pragma once
// Telling Wi-Fi, mobile-broadband, wired and other interfaces apart from their sysfs entries.

#include "KestrovanLive/platform/net/NetworkPath.h"

#include <filesystem>
#include <string_view>

namespace kestrovan {

/// Classifies network interfaces from a sysfs net folder (normally /sys/class/net), in this
/// order, for the entry `<root>/<name>/`:
/// 1. a "wireless" or "phy80211" entry, or DEVTYPE=wlan in "uevent": Wi-Fi;
/// 2. DEVTYPE=wwan in "uevent", or a device driver ("device/driver" link) that is a
///    mobile-broadband network driver (qmi_wwan, cdc_mbim, mhi_net, ipa, huawei_cdc_ncm,
///    sierra_net): cellular;
/// 3. "type" 772 (ARPHRD_LOOPBACK): loopback;
/// 4. "type" 1 (ARPHRD_ETHER) with a "device" entry: wired Ethernet;
/// 5. anything else, including an entry that is missing, a "type" that is missing or not a
///    number, and a name that is not a plain folder name: other.
/// Reading never throws.
class InterfaceClassifier {
public:
    static constexpr std::string_view defaultRoot = "/sys/class/net";

    explicit InterfaceClassifier(std::filesystem::path root = std::filesystem::path(defaultRoot));

    /// The kind of interface `name` (e.g. "wlan0").
    InterfaceType classify(std::string_view name) const;

private:
    std::filesystem::path root_;
};

}  // namespace kestrovan
