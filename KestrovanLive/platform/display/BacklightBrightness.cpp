/*
 * Finds a backlight in a sysfs-style folder and maps brightness from 0 to 1 onto its integer
 * levels. Opening keeps devices with a readable level and a nonzero maximum, ranks them by type
 * and builds the object around the best one. Setting rounds to a level, tries the device file
 * first and the bus call second, and remembers the level once either accepts it. Reading goes back
 * to the device, so it reports the level in force.
 */
#include "KestrovanLive/platform/display/BacklightBrightness.h"

#include "KestrovanLive/platform/display/GioHandles.h"
#include "KestrovanLive/platform/files/SmallFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

namespace kestrovan {

namespace {

// Parsing stops at the first non-digit, so "255\n" gives 255. Text without leading digits, or a
// number beyond 32 bits, gives none.
std::optional<std::uint32_t> readNumber(const std::filesystem::path& file) {
    const auto text = readFilePrefix(file, 32);
    if (!text) return std::nullopt;
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    std::uint32_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop == begin) return std::nullopt;
    return value;
}

/// Lower is preferred: firmware interfaces drive the panel the way the desktop does.
int typeRank(const std::filesystem::path& device) {
    const auto type = readFilePrefix(device / "type", 32);
    if (!type) return 3;
    if (type->starts_with("firmware")) return 0;
    if (type->starts_with("platform")) return 1;
    if (type->starts_with("raw")) return 2;
    return 3;
}

// The file is opened without O_CREAT, so a missing attribute is not created. A short write counts
// as failure, which sends the caller on to the bus call.
bool writeLevel(const std::filesystem::path& file, std::uint32_t level) {
    if (::access(file.c_str(), W_OK) != 0) return false;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string text = std::to_string(level);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

}  // namespace

std::unique_ptr<BacklightBrightness> BacklightBrightness::open(const std::filesystem::path& root,
                                                               SessionCall sessionCall) {
    std::error_code ec;
    std::vector<std::pair<int, std::filesystem::path>> candidates;
    // With the error code, a root that cannot be opened yields an empty range instead of throwing,
    // and the result is null.
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        const auto maximum = readNumber(entry.path() / "max_brightness");
        // A zero maximum is refused because brightness() divides by it.
        if (!maximum || *maximum == 0 || !readNumber(entry.path() / "brightness")) continue;
        candidates.emplace_back(typeRank(entry.path()), entry.path());
    }
    if (candidates.empty()) return nullptr;
    // Pairs compare by rank, then by path: a firmware device (0) comes before a raw one (2)
    // whatever their names.
    std::sort(candidates.begin(), candidates.end());
    const std::filesystem::path device = candidates.front().second;
    if (!sessionCall) sessionCall = sendSessionBrightness;
    return std::make_unique<BacklightBrightness>(Opened{}, device, *readNumber(device / "max_brightness"),
                                                 std::move(sessionCall));
}

BacklightBrightness::BacklightBrightness(Opened, std::filesystem::path device, std::uint32_t maximum, SessionCall sessionCall)
    : device_(std::move(device)), maximum_(maximum), sessionCall_(std::move(sessionCall)) {}

std::optional<std::uint32_t> BacklightBrightness::readLevel() const { return readNumber(device_ / "brightness"); }

double BacklightBrightness::brightness() const {
    const auto level = readLevel();
    if (!level) return lastValue_;
    // A level of 128 with a maximum of 255 reads as about 0.502, so a value set as 0.5 may not
    // come back exactly.
    return clampBrightness(static_cast<double>(*level) / maximum_);
}

void BacklightBrightness::setBrightness(double value) {
    lastValue_ = clampBrightness(value);
    // Rounds to the nearest level: 0.5 of 255 is 127.5, which becomes 128.
    const auto level = static_cast<std::uint32_t>(std::lround(lastValue_ * maximum_));
    // The tick sets the same level many times a second; only changes reach the device.
    if (lastLevel_ == level) return;
    // The bus call runs only when the direct write fails. If both fail, lastLevel_ stays as it
    // was, so setting the same value again makes a new attempt.
    if (writeLevel(device_ / "brightness", level) || sessionCall_(device_.filename().string(), level)) {
        lastLevel_ = level;
    }
}

bool sendSessionBrightness(const std::string& device, std::uint32_t level) {
    const auto connection = gio::connect(G_BUS_TYPE_SYSTEM);
    if (!connection) return false;
    gio::ObjectPtr<GDBusMessage> message(g_dbus_message_new_method_call(
        "org.freedesktop.login1", "/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session",
        "SetBrightness"));
    g_dbus_message_set_body(message.get(), g_variant_new("(ssu)", "backlight", device.c_str(), level));
    g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    GError* raw = nullptr;
    // Success means the connection took the message for sending, not that the login manager
    // applied the level.
    const bool sent = g_dbus_connection_send_message(connection.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                                     nullptr, &raw) != FALSE;
    gio::ErrorPtr error(raw);
    return sent;
}

}  // namespace kestrovan
