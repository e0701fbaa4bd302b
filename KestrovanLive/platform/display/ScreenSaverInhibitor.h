#pragma once
// The idle timer over the desktop's screen saver (org.freedesktop.ScreenSaver on the
// session bus).

#include "KestrovanLive/platform/display/IdleTimer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestrovan {

/// Disabling the idle timer asks the screen saver for an inhibition (Inhibit, with the
/// application's name and the reason) and keeps its cookie; enabling it again hands the
/// cookie back (UnInhibit). Without a session bus or a screen-saver service the setting is
/// only remembered. Destruction ends an inhibition still held.
class ScreenSaverInhibitor final : public IdleTimer {
public:
    /// The two calls of the service; empty ones mean the session bus.
    struct Calls {
        /// Inhibit(application, reason): the cookie, or none when refused or unreachable.
        std::function<std::optional<std::uint32_t>(const std::string& application, const std::string& reason)> inhibit;
        std::function<void(std::uint32_t cookie)> uninhibit;
    };

    /// `application` names the inhibitor to the desktop.
    explicit ScreenSaverInhibitor(std::string application = "KestrovanLive", Calls calls = {});
    ~ScreenSaverInhibitor() override;

    bool disabled() const override { return disabled_; }
    void setDisabled(bool disabled) override;

    /// Whether the screen saver holds an inhibition of ours.
    bool inhibiting() const { return cookie_.has_value(); }

private:
    std::string application_;
    Calls calls_;
    bool disabled_ = false;
    std::optional<std::uint32_t> cookie_;
};

}  // namespace kestrovan
