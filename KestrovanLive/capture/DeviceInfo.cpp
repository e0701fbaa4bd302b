/*
 * Builds a key/value record describing the machine: its cameras, host identifier, attestation
 * support, memory and battery. The record builder calls the two directory scanners and the memory
 * query, and the scanners rest on small helpers that turn one-line text files into strings or
 * numbers. Nothing is cached, so each call opens the nodes and reads the files again. Failures
 * travel as empty optionals or error codes and end as a zero, a false or a missing key.
 */
#include "KestrovanLive/capture/DeviceInfo.h"

#include "KestrovanLive/platform/files/SmallFile.h"

#include "KestrovanLive/platform/files/UniqueFd.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

namespace kestrovan {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t maxFileBytes = 256;

std::optional<std::string> readLine(const fs::path& p) {
    auto read = readFilePrefix(p, maxFileBytes);
    if (!read) return std::nullopt;
    std::string text = std::move(*read);
    // With no newline, find returns npos, and min then keeps the whole text.
    text.resize(std::min(text.find('\n'), text.size()));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) text.pop_back();
    return text;
}

std::optional<long long> readInteger(const fs::path& p) {
    const auto text = readLine(p);
    if (!text || text->empty()) return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The number must fill the whole line: "85" is read as 85, while "85%" or an out-of-range
    // value gives none.
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

bool isVideoNode(const std::string& name) {
    constexpr std::string_view prefix = "video";
    // The size test rejects a bare "video", which all_of would accept because its range would be
    // empty.
    if (name.size() <= prefix.size() || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool isCaptureDevice(const fs::path& node) {
    // O_NONBLOCK keeps the open from waiting on a node that is not ready.
    UniqueFd fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    v4l2_capability cap{};
    if (::ioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0) return false;
    // One device can expose several nodes: capabilities covers them all, device_caps only the
    // opened one. Preferring the latter keeps a camera's metadata node from counting as a second
    // camera.
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

std::optional<double> ratio(const fs::path& entry, const char* now, const char* full) {
    const auto n = readInteger(entry / now);
    const auto f = readInteger(entry / full);
    if (!n || !f || *f <= 0 || *n < 0) return std::nullopt;
    return std::min(1.0, static_cast<double>(*n) / static_cast<double>(*f));
}

}  // namespace

int countCaptureDevices(const fs::path& devRoot) {
    int count = 0;
    std::error_code ec;
    // The error_code overloads do not throw for a missing folder, which counts 0; an error midway
    // ends the loop with the count so far.
    for (fs::directory_iterator it(devRoot, ec), end; !ec && it != end; it.increment(ec)) {
        if (isVideoNode(it->path().filename().string()) && isCaptureDevice(it->path())) ++count;
    }
    return count;
}

BatteryState readBattery(const fs::path& powerSupplyRoot) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(powerSupplyRoot, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // Directory order is unspecified, so sorting makes the chosen battery the same on each call.
    std::sort(entries.begin(), entries.end());

    for (const auto& entry : entries) {
        if (readLine(entry / "type") != "Battery") continue;
        // A missing file compares unequal to any text, so an entry without "scope" or "present"
        // stays eligible, while one without "type" was skipped above.
        if (readLine(entry / "scope") == "Device") continue;
        if (readLine(entry / "present") == "0") continue;

        BatteryState state;
        // A capacity of 130 becomes 1.0; a negative or unreadable one falls through to the ratios,
        // where 30 of 40 gives 0.75.
        if (const auto capacity = readInteger(entry / "capacity"); capacity && *capacity >= 0)
            state.level = static_cast<double>(std::min<long long>(*capacity, 100)) / 100.0;
        else if (auto energy = ratio(entry, "energy_now", "energy_full"))
            state.level = energy;
        else
            state.level = ratio(entry, "charge_now", "charge_full");
        const auto status = readLine(entry / "status");
        state.charging = status == "Charging" || status == "Full";
        return state;
    }
    return {};
}

std::uint64_t physicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    // Widening before multiplying avoids overflow where long has 32 bits: 2097152 pages of 4096
    // bytes make 8 GiB.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

Value deviceInfo(const DeviceInfoSources& sources) {
    const auto bundle = sources.bundle ? sources.bundle : HostBundle::main();
    const std::string identifier = bundle->bundleIdentifier();
    const BatteryState battery = readBattery(sources.powerSupplyRoot);

    Value record = Value::object();
    record["num_cameras"] = countCaptureDevices(sources.devRoot);
    record["package_name"] = identifier;
    record["host_application"] = identifier;
    const auto attestation = sources.attestation ? sources.attestation : AttestationProvider::current();
    // A null provider reports false.
    record["supports_hardware_attestation"] = attestation && attestation->isSupported();
    record["total_memory_bytes"] = physicalMemoryBytes();
    if (battery.level) record["battery_level"] = *battery.level;
    record["battery_charging"] = battery.charging;
    return record;
}

}  // namespace kestrovan
