// The interface classifier on an arbitrary sysfs net folder: the input lays out the folder
// (see FuzzFolder.h), e.g. "== wlan0/uevent\nDEVTYPE=wlan\n== wlan0/type\n1\n" or
// "== wwan0/device/driver -> drivers/qmi_wwan". Every entry, and names that are no plain
// entry, classify without throwing; a name that is not a plain folder name is "other".
#include "FuzzFolder.h"

#include "KestrovanLive/platform/net/InterfaceClassifier.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrovan::InterfaceType;
    static kestrovan::fuzzing::FuzzFolder folder;
    folder.fill(std::string_view(reinterpret_cast<const char*>(data), size));
    const kestrovan::InterfaceClassifier classifier(folder.root());

    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.root(), ec)) {
        (void)classifier.classify(entry.path().filename().string());
    }
    using namespace std::string_view_literals;
    for (const std::string_view name : {""sv, "."sv, ".."sv, "eth0/type"sv, "lo\0x"sv}) {
        if (classifier.classify(name) != InterfaceType::other) std::abort();
    }
    return 0;
}
