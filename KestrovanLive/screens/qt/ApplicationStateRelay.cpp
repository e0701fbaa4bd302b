/*
 * Reduces Qt's application states to foreground or background and calls a handler when the result
 * changes. The constructor takes the current state as its baseline without calling the handler.
 */
#include "KestrovanLive/screens/qt/ApplicationStateRelay.h"

#include <QGuiApplication>

#include <utility>

namespace kestrovan {

HostAppState hostAppStateOf(Qt::ApplicationState state) noexcept {
    return state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended ? HostAppState::background
                                                                               : HostAppState::foreground;
}

// The application object must already exist, as it is the sender connected to here.
ApplicationStateRelay::ApplicationStateRelay(Handler onChange, QObject* parent)
    : QObject(parent), onChange_(std::move(onChange)), current_(hostAppStateOf(QGuiApplication::applicationState())) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ApplicationStateRelay::applicationStateChanged);
}

void ApplicationStateRelay::applicationStateChanged(Qt::ApplicationState state) {
    const HostAppState next = hostAppStateOf(state);
    if (next == current_) return;
    // Stored before the call, so current_ is up to date while the handler runs.
    current_ = next;
    if (onChange_) onChange_(next);
}

}  // namespace kestrovan
