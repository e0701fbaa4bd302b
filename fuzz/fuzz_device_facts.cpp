// The machine facts from arbitrary os-release and DMI files: the input lays out a folder
// (see FuzzFolder.h) with "etc/os-release", "usr/lib/os-release" and "dmi/product_name",
// "dmi/sys_vendor". Every fact is one line of printable text without surrounding spaces,
// at most 256 bytes; the os-release variables have
// plain names; the small-file readers give the file's bytes within their limits.
#include "FuzzFolder.h"

#include "KestrovanLive/platform/device/DeviceFacts.h"
#include "KestrovanLive/platform/files/SmallFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace kestrovan;

void require(bool condition) {
    if (!condition) std::abort();
}

void checkFact(const std::string& fact) {
    require(fact.size() <= 256);
    for (const char c : fact) {
        const auto u = static_cast<unsigned char>(c);
        require(u >= 0x20 && u != 0x7F);
    }
    if (!fact.empty()) require(fact.front() != ' ' && fact.back() != ' ');
}

void checkSmallFile(const std::filesystem::path& file) {
    const auto all = readFilePrefix(file, 1 << 20);
    if (!all) return;
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, all->size() / 2, all->size(), all->size() + 1}) {
        const auto prefix = readFilePrefix(file, limit);
        require(prefix && *prefix == all->substr(0, limit));
        const auto whole = readWholeFile(file, limit);
        require(whole ? (*whole == *all && all->size() <= limit) : all->size() > limit);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::FuzzFolder folder;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    folder.fill(text);

    DeviceFactSources sources;
    sources.osReleaseFiles = {folder.root() / "etc/os-release", folder.root() / "usr/lib/os-release"};
    sources.dmiFolder = folder.root() / "dmi";
    const DeviceFacts facts = DeviceFacts::measure(sources);
    for (const auto* fact : {&facts.osName, &facts.osVersion, &facts.kernelRelease, &facts.machine, &facts.model,
                             &facts.manufacturer}) {
        checkFact(*fact);
    }
    require(!facts.osName.empty() && !facts.model.empty() && !facts.manufacturer.empty());

    for (const auto& [key, value] : parseOsRelease(text)) {
        require(!key.empty());
        require(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                std::string::npos);
        require(value.find('\n') == std::string::npos);
    }
    checkSmallFile(sources.osReleaseFiles.front());
    checkSmallFile(sources.dmiFolder / "product_name");
    return 0;
}
