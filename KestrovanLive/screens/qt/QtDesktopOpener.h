#pragma once
// The desktop's handlers on a Qt host: links through Qt's desktop services, the location
// settings as the build settings name them.

#include "KestrovanLive/screens/logic/DesktopOpener.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kestrovan {

/// Where a desktop shows its location settings: a URL for the desktop's handler, or else a
/// program (an absolute path) with its arguments, run as they are without a shell.
struct LocationSettingsLink {
    QUrl url;
    QString program;
    QStringList arguments;
};

/// The link the build settings give for this desktop: KV_LOCATION_SETTINGS_URL when it is a
/// valid URL; otherwise KV_LOCATION_SETTINGS_COMMAND on the desktop KV_LOCATION_SETTINGS_DESKTOP
/// names, when its program is found on PATH. None on any other desktop.
std::optional<LocationSettingsLink> configuredLocationSettings();

/// The same rule for the given settings: `currentDesktops` is XDG_CURRENT_DESKTOP's
/// colon-separated list; `command` the program then its arguments.
std::optional<LocationSettingsLink> locationSettingsFor(const QString& url, const QStringList& command,
                                                        const QString& desktop, const QString& currentDesktops);

/// Opens links with QDesktopServices, and the location settings through `settings`.
/// Main thread.
class QtDesktopOpener final : public DesktopOpener {
public:
    explicit QtDesktopOpener(std::optional<LocationSettingsLink> settings = configuredLocationSettings());

    void openURL(const std::string& url) override;
    bool hasLocationSettings() const override { return settings_.has_value(); }
    void openLocationSettings() override;

private:
    std::optional<LocationSettingsLink> settings_;
};

/// True when `text` is a link the screens accept: not empty, and a valid URL (strictly
/// parsed; a relative one counts).
bool isAcceptedLink(const QString& text);

}  // namespace kestrovan
