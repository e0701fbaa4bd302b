/*
 * Adapts a configuration to the Qt types that QML binds to, and opens its two links through a
 * DesktopOpener. The configuration is taken over at construction and has no setter here, which is
 * what lets the properties be declared constant. A link passes the same test, `accepted`, when QML
 * asks whether there is one and again when it is to be opened.
 */
#include "KestrovanLive/screens/qt/GateConfig.h"

#include "KestrovanLive/screens/logic/ConsentNotice.h"
#include "KestrovanLive/screens/qt/QtColor.h"
#include "KestrovanLive/screens/qt/QtDesktopOpener.h"

#include <optional>
#include <string>

namespace kestrovan {
namespace {

bool accepted(const std::optional<std::string>& link) {
    // Presence is tested first, so an absent link is not dereferenced.
    return link && isAcceptedLink(QString::fromStdString(*link));
}

}  // namespace

GateConfig::GateConfig(KestrovanConfig config, std::shared_ptr<DesktopOpener> opener, QObject* parent)
    : QObject(parent), config_(std::move(config)), opener_(std::move(opener)) {}

QColor GateConfig::brandColor() const { return toQColor(config_.brandColor()); }
QColor GateConfig::pageColor() const { return toQColor(config_.pageColor()); }
QColor GateConfig::cardColor() const { return toQColor(config_.cardColor()); }
QColor GateConfig::guideBackground() const { return toQColor(config_.guideColors().background); }

QUrl GateConfig::partnerLogo() const {
    const auto& logo = config_.partnerLogo();
    return logo ? QUrl::fromLocalFile(QString::fromStdString(logo->file.string())) : QUrl();
}

QString GateConfig::partnerName() const {
    return config_.partnerName() ? QString::fromStdString(*config_.partnerName()) : QString();
}

bool GateConfig::hasHelpLink() const { return accepted(config_.helpURL()); }
bool GateConfig::hasPrivacyLink() const { return accepted(config_.privacyPolicyURL()); }

QString GateConfig::consentNotice() const { return QString::fromStdString(consentNoticeText(config_)); }

void GateConfig::openHelp() const {
    // A true hasHelpLink means the optional holds a value, which the dereference relies on.
    // openPrivacyPolicy works the same way.
    if (opener_ && hasHelpLink()) opener_->openURL(*config_.helpURL());
}

void GateConfig::openPrivacyPolicy() const {
    if (opener_ && hasPrivacyLink()) opener_->openURL(*config_.privacyPolicyURL());
}

}  // namespace kestrovan
