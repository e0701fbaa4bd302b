/*
 * Hosts the whole liveness flow as one item: it holds the configuration, tracks which screen is
 * due, and creates the session and the QML content when they are first needed. The content calls
 * back into this item, the stage object answers each event with an effect, and that effect is
 * turned into signals and results for the host. Configuration and desktop opener may change until
 * the session exists and are refused afterwards. Showing the capture screen starts the session
 * along with the screen's brightness and idle handling, and hiding it undoes these.
 */
#include "KestrovanLive/screens/qt/KestrovanLiveness.h"

#include "KestrovanLive/platform/host/HostLifecycle.h"

#include "KestrovanLive/screens/qt/QtColor.h"
#include "KestrovanLive/screens/qt/QtDesktopOpener.h"
#include "KestrovanLive/screens/qt/VariantValue.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/Localization.h"

#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QtDebug>

#include <utility>

namespace kestrovan {

namespace {
constexpr const char* kContentUrl = "qrc:/KestrovanLive/LivenessStages.qml";
}

// The stages and the gate configuration are built from the configuration, and the latter from the
// opener too, so those two members must be initialised first.
KestrovanLiveness::KestrovanLiveness(QQuickItem* parent)
    : QQuickItem(parent),
      config_(KestrovanConfig::defaults("", "")),
      stages_(config_.showConsentScreen(), config_.requireLocation()),
      opener_(std::make_shared<QtDesktopOpener>()),
      gateConfig_(std::make_unique<GateConfig>(config_, opener_)),
      clock_(std::make_unique<AnimationClock>()) {}

// Capture is ended while the controller and screen services still exist. The content goes next,
// ahead of the remaining members, because it was created with this item as its host.
KestrovanLiveness::~KestrovanLiveness() {
    captureDisappeared();
    content_.reset();
}

void KestrovanLiveness::setConfig(KestrovanConfig config) {
    if (controller_) {
        qWarning("KestrovanLiveness: the configuration cannot change once the session exists");
        return;
    }
    config_ = std::move(config);
    applyConfig();
}

// Fresh stages mean that progress through the gates is dropped, which is acceptable because no
// session exists yet.
void KestrovanLiveness::applyConfig() {
    configureLocalization(config_);
    stages_ = LivenessStages(config_.showConsentScreen(), config_.requireLocation());
    gateConfig_ = std::make_unique<GateConfig>(config_, opener_);
    emit configurationChanged();
    emit stageChanged();
}

void KestrovanLiveness::setConfiguration(KestrovanConfiguration* configuration) {
    if (configuration_ == configuration) return;
    QObject::disconnect(configurationConnection_);
    configuration_ = configuration;
    // Clearing the configuration object keeps the record last read from it.
    if (!configuration_) return;
    configurationConnection_ = connect(configuration_, &KestrovanConfiguration::changed, this,
                                       [this] { setConfig(configuration_->config()); });
    setConfig(configuration_->config());
}

void KestrovanLiveness::setBaseUrl(const QString& baseUrl) {
    if (baseUrl == this->baseUrl()) return;
    // Starts again from the defaults and carries over just the other identifier, so the two
    // properties can be set in either order: "a" here and then "u-1" as subject gives the defaults
    // for "a" and "u-1". Other settings made earlier return to their defaults.
    setConfig(KestrovanConfig::defaults(baseUrl.toStdString(), config_.subjectId()));
}

void KestrovanLiveness::setSubjectId(const QString& subjectId) {
    if (subjectId == this->subjectId()) return;
    setConfig(KestrovanConfig::defaults(config_.baseURL(), subjectId.toStdString()));
}

// Consulted once, when the session is created, so a factory set later has no effect on that
// session.
void KestrovanLiveness::setEnvironment(EnvironmentFactory factory) { environment_ = std::move(factory); }

void KestrovanLiveness::setScreenServices(std::shared_ptr<ScreenBrightness> brightness,
                                          std::shared_ptr<IdleTimer> idleTimer) {
    // A null argument leaves the service already in place.
    if (brightness) screenBrightness_ = std::move(brightness);
    if (idleTimer) idleTimer_ = std::move(idleTimer);
}

void KestrovanLiveness::setResultHandler(ResultHandler handler) { resultHandler_ = std::move(handler); }

void KestrovanLiveness::setDesktopOpener(std::shared_ptr<DesktopOpener> opener) {
    if (controller_) {
        qWarning("KestrovanLiveness: the desktop opener cannot change once the session exists");
        return;
    }
    opener_ = opener ? std::move(opener) : std::make_shared<QtDesktopOpener>();
    gateConfig_ = std::make_unique<GateConfig>(config_, opener_);
    emit configurationChanged();
}

void KestrovanLiveness::setHostStateHandler(std::function<void(HostAppState)> handler) {
    hostStateHandler_ = std::move(handler);
}

QColor KestrovanLiveness::pageColor() const { return toQColor(config_.pageColor()); }

QColor KestrovanLiveness::brandColor() const { return toQColor(config_.brandColor()); }

KestrovanLiveness::Screen KestrovanLiveness::screen() const {
    switch (stages_.screen()) {
        case LivenessStages::Screen::consentGate: return Screen::ConsentGate;
        case LivenessStages::Screen::locationGate: return Screen::LocationGate;
        case LivenessStages::Screen::capture: return Screen::Capture;
    }
    return Screen::Capture;
}

void KestrovanLiveness::componentComplete() {
    QQuickItem::componentComplete();
    if (contentQueued_) return;
    contentQueued_ = true;
    // After the host's own setup in the same turn of the event loop.
    QMetaObject::invokeMethod(this, &KestrovanLiveness::makeContent, Qt::QueuedConnection);
}

void KestrovanLiveness::makeContent() {
    if (content_) return;
    QQmlEngine* engine = qmlEngine(this);
    if (!engine) {
        qWarning("KestrovanLiveness: made outside a QML engine; it shows nothing");
        return;
    }
    ensureController();
    QQmlComponent component(engine, QUrl(QString::fromLatin1(kContentUrl)));
    if (!component.isReady()) {
        qWarning() << "KestrovanLiveness: its content did not load:" << component.errorString();
        return;
    }
    // The host is passed as an initial property so that the content's bindings find it from their
    // first evaluation.
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("host"), QVariant::fromValue(this)}}));
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (!item) {
        qWarning() << "KestrovanLiveness: its content did not load:" << component.errorString();
        return;
    }
    // Ownership moves after the cast has succeeded; on the failure path above, the smart pointer
    // still deletes the object.
    object.release();
    content_.reset(item);
    content_->setParentItem(this);
}

void KestrovanLiveness::ensureController() {
    if (controller_) return;
    // The loop comes first because the environment factory takes it, and the location gate and
    // brightness assist use the same one later.
    loop_ = std::make_unique<QtMainLoop>();
    SessionEnvironment environment = environment_ ? environment_(*loop_) : SessionEnvironment::standard(*loop_);
    environment.loop = loop_.get();
    // The location and lifecycle services are taken out here because the environment is moved into
    // the controller below.
    location_ = environment.location ? environment.location : LocationProvider::shared();
    // The camera engine pauses while the application is in the background.
    std::shared_ptr<HostLifecycle> lifecycle = environment.lifecycle ? environment.lifecycle : HostLifecycle::shared();
    controller_ = std::make_unique<LivenessController>(
        config_, [this](const KestrovanResult& r) { deliver(r); }, std::move(environment));
    state_ = std::make_unique<LivenessState>(*controller_);
    appState_ = std::make_unique<ApplicationStateRelay>([this, lifecycle](HostAppState state) {
        if (state == HostAppState::background) {
            lifecycle->didEnterBackground();
        } else {
            lifecycle->willEnterForeground();
        }
        // The lifecycle has been told by now, so the host's handler runs second. It is looked up
        // at each change, so it can be set after the session is made.
        if (hostStateHandler_) hostStateHandler_(state);
    });
    emit sessionChanged();
}

LocationGateModel* KestrovanLiveness::makeLocationGate(QObject* owner) {
    // Creates the loop and the location service that the gate is given below.
    ensureController();
    LocationGateServices services;
    services.location = location_;
    services.bundle = HostBundle::main();
    services.opener = opener_;
    // The view need not end in a null character, so its length is passed explicitly.
    services.log = [](std::string_view line) { qWarning("%.*s", static_cast<int>(line.size()), line.data()); };
    auto* gate = new LocationGateModel(*loop_, std::move(services), owner);  // owned by `owner`
    connect(gate, &LocationGateModel::fixed, this, &KestrovanLiveness::locationFixed);
    connect(gate, &LocationGateModel::failed, this, &KestrovanLiveness::locationFailed);
    connect(gate, &LocationGateModel::cancelled, this, &KestrovanLiveness::locationCancelled);
    return gate;
}

// One effect can carry several outcomes; the stage change is announced first, then the result,
// then the cancellation.
void KestrovanLiveness::apply(const LivenessStages::Effect& effect) {
    if (effect.stageChanged) emit stageChanged();
    if (effect.result) deliver(*effect.result);
    if (effect.cancel) emit cancelled();
}

// The C++ handler receives the record itself before QML receives the same result as a dictionary.
void KestrovanLiveness::deliver(const KestrovanResult& r) {
    if (resultHandler_) resultHandler_(r);
    emit result(mapFromValue(DictionaryBridge::resultDict(r)));
}

void KestrovanLiveness::consentGiven() { apply(stages_.consentGiven()); }

void KestrovanLiveness::consentDeclined() { apply(stages_.consentDeclined(config_)); }

void KestrovanLiveness::locationFixed(double lat, double lng, double accuracyM) {
    // A fix that arrives when the location gate is not the current screen, such as a second one,
    // is dropped before it reaches the controller.
    if (stages_.screen() != LivenessStages::Screen::locationGate) return;
    ensureController();
    // The controller gets the position before the stage moves on, since announcing the new stage
    // may bring up capture and begin the session.
    controller_->setRequiredGeo(LocationFix{lat, lng, accuracyM});
    apply(stages_.locationFixed());
}

void KestrovanLiveness::locationFailed(const QString& code) { apply(stages_.locationFailed(config_, code.toStdString())); }

void KestrovanLiveness::locationCancelled() { apply(stages_.locationCancelled()); }

// Bypasses the stages, so the current screen does not change.
void KestrovanLiveness::cancel() { emit cancelled(); }

void KestrovanLiveness::captureAppeared() {
    if (captureShown_) return;
    ensureController();
    captureShown_ = true;
    if (!idleTimer_) idleTimer_ = IdleTimer::shared();
    // Remembers the host's own setting so that it can be put back: if the timer was already
    // disabled, it stays disabled after capture.
    hadIdleTimerDisabled_ = idleTimer_->disabled();
    idleTimer_->setDisabled(true);

    if (!screenBrightness_) screenBrightness_ = ScreenBrightness::standard();
    LivenessController* controller = controller_.get();  // outlives the assist
    brightness_ = std::make_unique<BrightnessController>(
        *loop_, *screenBrightness_, [controller] { return controller->currentFaceLuma(); },
        [controller] { return controller->isIlluminating(); }, [controller] { return controller->isChallengeActive(); });
    brightness_->start();

    emit captureShownChanged();
    // Begins last, once the brightness assist runs and listeners know that capture is shown.
    controller_->begin();
}

void KestrovanLiveness::captureDisappeared() {
    // Makes repeated calls harmless, including the destructor's, and guards the idle timer and
    // controller, which may not exist if capture never appeared.
    if (!captureShown_) return;
    captureShown_ = false;
    if (brightness_) {
        // The assist reads the controller through a plain pointer, so it is stopped and destroyed
        // before the session ends.
        brightness_->stop();
        brightness_.reset();
    }
    idleTimer_->setDisabled(hadIdleTimerDisabled_);
    controller_->end();
    emit captureShownChanged();
}

}  // namespace kestrovan
