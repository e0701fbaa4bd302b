#pragma once
// The public screen: the gates before capture and the capture screen, one session
// controller for the screen's life, the brightness assist and the screen kept awake while
// the capture screen shows, one result.

#include "KestrovanLive/platform/display/IdleTimer.h"
#include "KestrovanLive/platform/display/ScreenBrightness.h"
#include "KestrovanLive/screens/logic/BrightnessController.h"
#include "KestrovanLive/screens/logic/DesktopOpener.h"
#include "KestrovanLive/screens/logic/LivenessStages.h"
#include "KestrovanLive/screens/qt/AnimationClock.h"
#include "KestrovanLive/screens/qt/ApplicationStateRelay.h"
#include "KestrovanLive/screens/qt/GuideColorsValue.h"
#include "KestrovanLive/screens/qt/GateConfig.h"
#include "KestrovanLive/screens/qt/LocationGateModel.h"
#include "KestrovanLive/screens/qt/KestrovanConfiguration.h"
#include "KestrovanLive/screens/qt/LivenessState.h"
#include "KestrovanLive/screens/qt/QtMainLoop.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/SessionEnvironment.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestrovan {

/// The QML type `KestrovanLiveness`. A host gives it a configuration, either
/// `configuration` (a `KestrovanConfiguration`) or `baseUrl` and `subjectId` (the default
/// configuration for that service and subject), and handles `result` and `cancelled`:
///
///     KestrovanLiveness {
///         baseUrl: "https://verify.example.com"; subjectId: "user-42"
///         onResult: (result) => console.log(result.outcome)
///         onCancelled: stack.pop()
///     }
///
/// It shows the consent gate when `showConsentScreen` is set, then the location gate when
/// `requireLocation` is set, then the capture screen; each stage comes in from 28 points
/// below, growing from 0.965 and fading in, while the last one grows to 1.03 and fades out
/// (0.45 s, ease-in-out). While the capture screen shows, the idle timer is disabled, the
/// brightness assist runs and the session runs; when it goes, all three are undone in the
/// reverse order. A gate that ends the capture (consent declined, location failed) gives
/// its gate result through `result`, as the session does its own; `result` carries the
/// dictionary of `resultDict`. The view never leaves by itself: the host removes it.
///
/// The configuration is read when the screen's content is first made, at the first turn of
/// the event loop after the item is complete, so a C++ host may set it (and the platform
/// below) right after creating the item. The session controller is made then too, once,
/// and kept for the item's life. Main thread.
class KestrovanLiveness : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kestrovan::KestrovanConfiguration* configuration READ configuration WRITE setConfiguration NOTIFY
                   configurationChanged)
    Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY configurationChanged)
    Q_PROPERTY(QString subjectId READ subjectId WRITE setSubjectId NOTIFY configurationChanged)
    Q_PROPERTY(QColor pageColor READ pageColor NOTIFY configurationChanged)
    /// The configuration's brand colour and guide colours, for the guide animation of a gate.
    Q_PROPERTY(QColor brandColor READ brandColor NOTIFY configurationChanged)
    Q_PROPERTY(kestrovan::GuideColorsValue guideColors READ guideColors NOTIFY configurationChanged)
    /// What the gates and the top bars read of the configuration.
    Q_PROPERTY(kestrovan::GateConfig* gateConfig READ gateConfig NOTIFY configurationChanged)
    /// 0 consent, 1 location, 2 capture.
    Q_PROPERTY(int stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(Screen screen READ screen NOTIFY stageChanged)
    /// The session controller's published state; null until the content is made.
    Q_PROPERTY(kestrovan::LivenessState* session READ session NOTIFY sessionChanged)
    /// The clock of the capture screen's animations.
    Q_PROPERTY(kestrovan::AnimationClock* clock READ clock CONSTANT)
    /// The capture screen is shown and its session runs.
    Q_PROPERTY(bool captureShown READ captureShown NOTIFY captureShownChanged)

public:
    enum class Screen { ConsentGate, LocationGate, Capture };
    Q_ENUM(Screen)

    /// The platform the session runs on, made on the screen's own loop. Empty: this
    /// machine's (`SessionEnvironment::standard`).
    using EnvironmentFactory = std::function<SessionEnvironment(MainLoop& loop)>;
    /// A C++ host's result callback, called before `result` is emitted.
    using ResultHandler = std::function<void(const KestrovanResult&)>;

    explicit KestrovanLiveness(QQuickItem* parent = nullptr);
    ~KestrovanLiveness() override;

    // Configuration: before the content is made.

    /// Takes `config` and applies it to the text lookup at once.
    void setConfig(KestrovanConfig config);
    const KestrovanConfig& config() const { return config_; }
    KestrovanConfiguration* configuration() const { return configuration_; }
    void setConfiguration(KestrovanConfiguration* configuration);
    QString baseUrl() const { return QString::fromStdString(config_.baseURL()); }
    void setBaseUrl(const QString& baseUrl);
    QString subjectId() const { return QString::fromStdString(config_.subjectId()); }
    void setSubjectId(const QString& subjectId);

    /// The platform of the session (its camera, sensors, services).
    void setEnvironment(EnvironmentFactory factory);
    /// The screen's brightness and idle timer; null members keep this machine's.
    void setScreenServices(std::shared_ptr<ScreenBrightness> brightness, std::shared_ptr<IdleTimer> idleTimer);
    void setResultHandler(ResultHandler handler);
    /// Where the help link, the privacy policy and the location settings open; null keeps
    /// the desktop's (`QtDesktopOpener`).
    void setDesktopOpener(std::shared_ptr<DesktopOpener> opener);
    /// Told when the application moves between foreground and background while the
    /// session exists (for a camera engine that pauses in the background).
    void setHostStateHandler(std::function<void(HostAppState)> handler);

    // State.

    QColor pageColor() const;
    QColor brandColor() const;
    GuideColorsValue guideColors() const { return GuideColorsValue(config_.guideColors()); }
    GateConfig* gateConfig() const { return gateConfig_.get(); }
    int stage() const { return stages_.stage(); }
    Screen screen() const;
    LivenessState* session() const { return state_.get(); }
    AnimationClock* clock() const { return clock_.get(); }
    /// The controller, once made.
    LivenessController* controller() const { return controller_.get(); }
    /// The loop the controller runs on, once made.
    MainLoop* loop() const { return loop_.get(); }
    /// The brightness assist while the capture screen shows.
    const BrightnessController* brightness() const { return brightness_.get(); }
    /// Whether the capture screen is shown (between its appearing and disappearing).
    bool captureShown() const { return captureShown_; }

    /// A new location gate on the session's loop and location service, owned by `owner`;
    /// its ends are this screen's `locationFixed`, `locationFailed` and `locationCancelled`.
    Q_INVOKABLE kestrovan::LocationGateModel* makeLocationGate(QObject* owner);

    // The stages' events (called by the gates and the capture screen).

    Q_INVOKABLE void consentGiven();
    Q_INVOKABLE void consentDeclined();
    /// The location gate's fix: stored as the controller's `requiredGeo`, then the capture.
    Q_INVOKABLE void locationFixed(double lat, double lng, double accuracyM);
    Q_INVOKABLE void locationFailed(const QString& code);
    Q_INVOKABLE void locationCancelled();
    /// The capture screen's back button.
    Q_INVOKABLE void cancel();
    /// The capture screen appeared: idle timer off, brightness assist, `begin()`.
    Q_INVOKABLE void captureAppeared();
    /// The capture screen went: brightness restored, idle timer as it was, `end()`.
    Q_INVOKABLE void captureDisappeared();

signals:
    /// The result dictionary of the session or of a gate.
    void result(const QVariantMap& result);
    void cancelled();
    void configurationChanged();
    void stageChanged();
    void sessionChanged();
    /// Also emitted on appearing right before the session's `begin()`.
    void captureShownChanged();

protected:
    void componentComplete() override;

private:
    void applyConfig();
    void makeContent();
    void ensureController();
    void apply(const LivenessStages::Effect& effect);
    void deliver(const KestrovanResult& result);

    KestrovanConfig config_;
    QPointer<KestrovanConfiguration> configuration_;
    QMetaObject::Connection configurationConnection_;
    LivenessStages stages_;
    EnvironmentFactory environment_;
    std::shared_ptr<ScreenBrightness> screenBrightness_;
    std::shared_ptr<IdleTimer> idleTimer_;
    ResultHandler resultHandler_;
    std::function<void(HostAppState)> hostStateHandler_;
    std::shared_ptr<DesktopOpener> opener_;
    std::unique_ptr<GateConfig> gateConfig_;
    std::unique_ptr<AnimationClock> clock_;

    // Made with the content, in this order, and destroyed in the reverse one.
    std::unique_ptr<QtMainLoop> loop_;
    std::unique_ptr<LivenessController> controller_;
    /// The session's location service, which the location gate asks too.
    std::shared_ptr<LocationProvider> location_;
    std::unique_ptr<LivenessState> state_;
    std::unique_ptr<ApplicationStateRelay> appState_;
    std::unique_ptr<BrightnessController> brightness_;
    std::unique_ptr<QQuickItem> content_;

    bool captureShown_ = false;
    bool hadIdleTimerDisabled_ = false;
    bool contentQueued_ = false;
};

}  // namespace kestrovan
