/*
 * Checks how a network interface is sorted into Wi-Fi, cellular, wired, loopback or other from its
 * directory under a sysfs-like root. One tree holds all the interfaces, and a table pairs each
 * name with the expected kind. Whatever cannot be read or recognised ends as other.
 */
#include "KestrovanLive/platform/net/InterfaceClassifier.h"

#include "SysfsTree.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

TEST(InterfaceClassifier, ClassifiesSysfsEntriesAndFallsBackToOther) {
    test::SysfsTree tree;
    // Wi-Fi three ways.
    tree.write("wlan0/type", "1\n");
    tree.mkdir("wlan0/device");
    tree.mkdir("wlan0/wireless");
    tree.write("wlp2s0/type", "1\n");
    tree.link("wlp2s0/phy80211", "../../ieee80211/phy0");
    tree.write("wlx/type", "1\n");
    tree.write("wlx/uevent", "INTERFACE=wlx\nDEVTYPE=wlan\n");
    // Cellular by device type and by driver; a Wi-Fi marker wins over the driver.
    tree.write("wwan0/type", "519\n");
    tree.write("wwan0/uevent", "DEVTYPE=wwan\n");
    tree.write("usb0/type", "1\n");
    // The driver is known by the last part of the link target, so relative and absolute targets
    // both work.
    tree.link("usb0/device/driver", "../../../bus/usb/drivers/qmi_wwan");
    tree.write("mbim0/type", "1\n");
    tree.link("mbim0/device/driver", "/sys/bus/usb/drivers/cdc_mbim");
    tree.write("cdc0/type", "1\n");
    tree.link("cdc0/device/driver", "/sys/bus/usb/drivers/cdc_ether");
    // Wired, loopback, virtual.
    tree.write("enp3s0/type", "1\n");
    tree.link("enp3s0/device", "../../../0000:03:00.0");
    tree.write("lo/type", "772\n");
    tree.write("veth1/type", "1\n");
    tree.write("tun0/type", "65534\n");
    // The device directory is present, so only the type number can make this one other.
    tree.mkdir("tun0/device");
    // Malformed and missing files.
    tree.write("junk/type", "ether\n");
    // With a valid type this directory would make the interface wired. It is added to the
    // malformed entries so that the result depends on the type file alone.
    tree.mkdir("junk/device");
    tree.write("empty/type", "");
    tree.mkdir("empty/device");
    tree.mkdir("notype/device");
    tree.write("spaced/type", " 1\n");
    tree.mkdir("spaced/device");

    const InterfaceClassifier classifier(tree.root());
    using enum InterfaceType;
    // Names holding a path are refused as such: "lo/../lo" would lead to the existing loopback
    // directory and still gives other.
    const std::pair<const char*, InterfaceType> cases[] = {
        {"wlan0", wifi},    {"wlp2s0", wifi},      {"wlx", wifi},     {"wwan0", cellular}, {"usb0", cellular},
        {"mbim0", cellular}, {"cdc0", wiredEthernet},      {"enp3s0", wiredEthernet}, {"lo", loopback}, {"veth1", other},
        {"tun0", other},    {"junk", other},       {"empty", other},  {"notype", other},   {"spaced", other},
        {"absent", other},  {"", other},           {".", other},      {"..", other},       {"../etc", other},
        {"lo/../lo", other},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(classifier.classify(name), kind) << '"' << name << '"' << " gave " << interfaceTypeName(classifier.classify(name));

    EXPECT_EQ(InterfaceClassifier(tree.root() / "nowhere").classify("wlan0"), other);
}

}  // namespace
}  // namespace kestrovan
