#pragma once
// The location gate for QML: its state as a property, its actions as methods, its ends as
// signals; the scene phase from the application's state.

#include "KestrovanLive/screens/logic/LocationGate.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrovan {

/// Qt's application state as a scene phase: active is active, inactive inactive, hidden and
/// suspended background.
ScenePhase scenePhaseOf(Qt::ApplicationState state) noexcept;

/// One location gate (`LocationGate`) on `loop`, which must be the loop of the thread that
/// makes it. It hears the application's state changes (with a QGuiApplication) as scene
/// phases. Main thread.
class LocationGateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by KestrovanLiveness for its location gate")

    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    enum class State { Checking, Denied, Off, Unavailable };
    Q_ENUM(State)

    LocationGateModel(MainLoop& loop, LocationGateServices services, QObject* parent = nullptr);
    ~LocationGateModel() override;

    State state() const;
    const LocationGate& gate() const { return *gate_; }

    /// The gate is shown (the automatic check, once).
    Q_INVOKABLE void appeared();
    /// The back chevron and the cancel links.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void tryAgain();
    /// A new scene phase (connected to the application's state; public for tests).
    void scenePhaseChanged(ScenePhase phase);

signals:
    void stateChanged();
    void fixed(double lat, double lng, double accuracyM);
    /// "location_denied" or "location_unavailable".
    void failed(const QString& code);
    void cancelled();

private:
    std::unique_ptr<LocationGate> gate_;
};

}  // namespace kestrovan
