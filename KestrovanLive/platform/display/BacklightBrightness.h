#pragma once
// The brightness of a backlight device of this machine (/sys/class/backlight).

#include "KestrovanLive/platform/display/ScreenBrightness.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrovan {

/// One backlight device: `brightness` and `max_brightness` under its folder. The level is
/// written straight to the device when this process may write it, otherwise it is asked of
/// the login manager over the system bus (org.freedesktop.login1.Session.SetBrightness for
/// the session, which lets the session's user change the backlight). The call is sent
/// without waiting for a reply; when neither way works the level stays as it was and only
/// the value asked for is remembered.
class BacklightBrightness final : public ScreenBrightness {
public:
    /// Asks the login manager to set `device` of subsystem "backlight" to `level`.
    using SessionCall = std::function<bool(const std::string& device, std::uint32_t level)>;

    /// The preferred device under `root` (firmware over platform over raw, then by name),
    /// or none when there is no usable device. An empty `sessionCall` means the system bus.
    static std::unique_ptr<BacklightBrightness> open(const std::filesystem::path& root,
                                                     SessionCall sessionCall = {});

    /// The device's level over its maximum; the last value set when it cannot be read.
    double brightness() const override;
    void setBrightness(double value) override;

    /// The device's folder.
    const std::filesystem::path& device() const { return device_; }

private:
    struct Opened {};

public:
    /// For `open` only.
    BacklightBrightness(Opened, std::filesystem::path device, std::uint32_t maximum, SessionCall sessionCall);

private:
    std::optional<std::uint32_t> readLevel() const;

    std::filesystem::path device_;
    std::uint32_t maximum_;
    SessionCall sessionCall_;
    std::optional<std::uint32_t> lastLevel_;
    double lastValue_ = 1.0;
};

/// Sends SetBrightness("backlight", device, level) to the login manager's current session
/// on the system bus without waiting for the reply; false when the bus is not reachable.
bool sendSessionBrightness(const std::string& device, std::uint32_t level);

}  // namespace kestrovan
