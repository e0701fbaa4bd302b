#pragma once
// The host application's moves between foreground and background, from Qt's application
// state, for the parts of the library that pause while the application is away (the
// camera engine).

#include <QObject>

#include <functional>

namespace kestrovan {

/// Where the application is, as a phone platform tells its apps.
enum class HostAppState { foreground, background };

/// Qt's state as foreground or background: hidden and suspended applications are in the
/// background; active and inactive ones (a desktop window without focus, a dialog over a
/// phone app) stay in the foreground.
HostAppState hostAppStateOf(Qt::ApplicationState state) noexcept;

/// Calls `onChange` on the GUI thread each time the application moves between foreground
/// and background (not for moves within one of them). Needs a QGuiApplication.
class ApplicationStateRelay : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(HostAppState)>;

    explicit ApplicationStateRelay(Handler onChange, QObject* parent = nullptr);

    /// Where the application is now.
    HostAppState current() const { return current_; }

    /// Qt's state changed (connected to the application; public for tests).
    void applicationStateChanged(Qt::ApplicationState state);

private:
    Handler onChange_;
    HostAppState current_;
};

}  // namespace kestrovan
