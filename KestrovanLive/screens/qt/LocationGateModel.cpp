/*
 * Bridges one `LocationGate` to Qt: its callbacks become signals, and its state is mapped to the
 * enum QML reads. Nothing is cached here, so each `state()` call asks the gate afresh. QML's calls
 * are passed straight on, and application state changes reach the gate through the same
 * `scenePhaseChanged` that tests call.
 */
#include "KestrovanLive/screens/qt/LocationGateModel.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace kestrovan {

ScenePhase scenePhaseOf(Qt::ApplicationState state) noexcept {
    switch (state) {
        case Qt::ApplicationActive: return ScenePhase::active;
        case Qt::ApplicationInactive: return ScenePhase::inactive;
        default: return ScenePhase::background;
    }
}

LocationGateModel::LocationGateModel(MainLoop& loop, LocationGateServices services, QObject* parent)
    : QObject(parent) {
    LocationGate::Callbacks callbacks;
    callbacks.onFix = [this](double lat, double lng, double accuracyM) { emit fixed(lat, lng, accuracyM); };
    callbacks.onFail = [this](const std::string& code) { emit failed(QString::fromStdString(code)); };
    callbacks.onCancel = [this] { emit cancelled(); };
    callbacks.onStateChange = [this] { emit stateChanged(); };
    gate_ = std::make_unique<LocationGate>(loop, std::move(callbacks), std::move(services));
    // With no QGuiApplication nothing is connected, and phases arrive only by direct calls.
    // Passing `this` as context ends the connection with the model.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { scenePhaseChanged(scenePhaseOf(state)); });
    }
}

LocationGateModel::~LocationGateModel() = default;

LocationGateModel::State LocationGateModel::state() const {
    switch (gate_->state()) {
        case LocationGate::LocState::checking: return State::Checking;
        case LocationGate::LocState::denied: return State::Denied;
        case LocationGate::LocState::off: return State::Off;
        case LocationGate::LocState::unavailable: return State::Unavailable;
    }
    // Reached only for a value outside the four cases; a state added to the gate needs its own
    // case, or QML sees Checking.
    return State::Checking;
}

void LocationGateModel::appeared() { gate_->appeared(); }
void LocationGateModel::goBack() { gate_->goBack(); }
void LocationGateModel::openSettings() { gate_->openSettings(); }
void LocationGateModel::tryAgain() { gate_->tryAgain(); }
void LocationGateModel::scenePhaseChanged(ScenePhase phase) { gate_->onScenePhaseChange(phase); }

}  // namespace kestrovan
