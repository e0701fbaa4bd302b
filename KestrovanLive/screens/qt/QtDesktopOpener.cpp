/*
 * Settles once, at construction, how the location settings open, then acts on that choice. A valid
 * URL wins and skips the desktop check; otherwise the command must match the desktop and resolve
 * to an executable.
 */
#include "KestrovanLive/screens/qt/QtDesktopOpener.h"

#include "KestrovanLive/BuildSettings.h"

#include <QDesktopServices>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QtDebug>

namespace kestrovan {

bool isAcceptedLink(const QString& text) { return !text.isEmpty() && QUrl(text, QUrl::StrictMode).isValid(); }

std::optional<LocationSettingsLink> locationSettingsFor(const QString& url, const QStringList& command,
                                                        const QString& desktop, const QString& currentDesktops) {
    if (isAcceptedLink(url)) return LocationSettingsLink{QUrl(url, QUrl::StrictMode), {}, {}};
    if (command.isEmpty()) return std::nullopt;
    // An empty `desktop` accepts every desktop. Otherwise one whole entry must match, ignoring
    // case: "ubuntu:GNOME" splits into "ubuntu" and "GNOME", so "gnome" matches and "gno" does
    // not.
    if (!desktop.isEmpty() &&
        !currentDesktops.split(QLatin1Char(':'), Qt::SkipEmptyParts).contains(desktop, Qt::CaseInsensitive))
        return std::nullopt;
    const QString program = QStandardPaths::findExecutable(command.front());
    if (program.isEmpty()) return std::nullopt;
    return LocationSettingsLink{{}, program, command.mid(1)};
}

std::optional<LocationSettingsLink> configuredLocationSettings() {
    QStringList command;
    // The walk stops at a null pointer, so the configured array must end with one even when it
    // holds no command.
    for (const char* const* item = build::locationSettingsCommand; *item; ++item) command << QString::fromUtf8(*item);
    const QString desktops = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    return locationSettingsFor(QString::fromUtf8(build::locationSettingsURL), command,
                               QString::fromUtf8(build::locationSettingsDesktop), desktops);
}

QtDesktopOpener::QtDesktopOpener(std::optional<LocationSettingsLink> settings) : settings_(std::move(settings)) {}

void QtDesktopOpener::openURL(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void QtDesktopOpener::openLocationSettings() {
    if (!settings_) return;
    // `locationSettingsFor` fills either the URL or the program, so an empty URL means the program
    // is set.
    if (!settings_->url.isEmpty()) {
        QDesktopServices::openUrl(settings_->url);
        return;
    }
    if (!QProcess::startDetached(settings_->program, settings_->arguments))
        qWarning() << "KestrovanLive: the location settings did not open:" << settings_->program;
}

}  // namespace kestrovan
