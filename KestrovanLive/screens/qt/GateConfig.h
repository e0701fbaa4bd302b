#pragma once
// What the gates and the top bar read of the configuration, as QML properties, and the
// links they open.

#include "KestrovanLive/screens/logic/DesktopOpener.h"
#include "KestrovanLive/screens/qt/GuideColorsValue.h"
#include "KestrovanLive/shared/KestrovanConfig.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrovan {

/// A configuration seen by the gate screens. The links are those the screens accept (see
/// `isAcceptedLink`); an absent, empty or unparsable link reads as none. Main thread.
class GateConfig : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by KestrovanLiveness for its configuration")

    Q_PROPERTY(QColor brandColor READ brandColor CONSTANT)
    Q_PROPERTY(QColor pageColor READ pageColor CONSTANT)
    Q_PROPERTY(QColor cardColor READ cardColor CONSTANT)
    /// The guide animation's background (`guideColors.background`).
    Q_PROPERTY(QColor guideBackground READ guideBackground CONSTANT)
    /// The guide animation's colours (`guideColors`).
    Q_PROPERTY(kestrovan::GuideColorsValue guideColors READ guideColors CONSTANT)
    /// The partner logo's file; empty when there is none.
    Q_PROPERTY(QUrl partnerLogo READ partnerLogo CONSTANT)
    /// `partnerName`, "" when absent.
    Q_PROPERTY(QString partnerName READ partnerName CONSTANT)
    Q_PROPERTY(bool showBranding READ showBranding CONSTANT)
    Q_PROPERTY(bool hasHelpLink READ hasHelpLink CONSTANT)
    Q_PROPERTY(bool hasPrivacyLink READ hasPrivacyLink CONSTANT)
    Q_PROPERTY(bool showsConsentNotice READ showsConsentNotice CONSTANT)

public:
    /// `opener` null: links open nowhere.
    GateConfig(KestrovanConfig config, std::shared_ptr<DesktopOpener> opener, QObject* parent = nullptr);

    const KestrovanConfig& config() const { return config_; }

    QColor brandColor() const;
    QColor pageColor() const;
    QColor cardColor() const;
    QColor guideBackground() const;
    GuideColorsValue guideColors() const { return GuideColorsValue(config_.guideColors()); }
    QUrl partnerLogo() const;
    QString partnerName() const;
    bool showBranding() const { return config_.showBranding(); }
    bool hasHelpLink() const;
    bool hasPrivacyLink() const;
    bool showsConsentNotice() const { return config_.showsConsentNotice(); }

    /// The consent notice's text in the current language.
    Q_INVOKABLE QString consentNotice() const;
    /// Opens `helpURL` when the screens accept it.
    Q_INVOKABLE void openHelp() const;
    /// Opens `privacyPolicyURL` when the screens accept it.
    Q_INVOKABLE void openPrivacyPolicy() const;

private:
    KestrovanConfig config_;
    std::shared_ptr<DesktopOpener> opener_;
};

}  // namespace kestrovan
