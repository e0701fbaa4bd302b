#pragma once
// The simulated person's hands on the gates before the capture: they read the gate the
// screen shows and press its button, through the window, as a finger would.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>

class QQuickItem;
class QQuickWindow;

namespace kestrovan {
class KestrovanLiveness;
}

namespace kestrovan::host {

/// Looks at the screen every `glance` and, when the consent gate has come in and shows its
/// button, waits a reader's time and taps "Continue" (a press and, a moment later, a
/// release at the button's centre, sent to the window). The location gate needs no hand
/// while it checks on its own; it is left alone, as are the gates' other links. Each button
/// is pressed once. Main thread; the screen and the window must outlive the hands (they
/// stop when either goes).
class GateHands : public QObject {
    Q_OBJECT

public:
    struct Options {
        int glanceMs = 100;
        /// From the gate at rest to the tap: the time to read it.
        int readMs = 1200;
        /// From press to release.
        int pressMs = 90;
    };

    /// `onTap` is told the button's label just before it is pressed.
    GateHands(QQuickWindow& window, KestrovanLiveness& screen, Options options,
              std::function<void(const std::string& label)> onTap);

    /// Buttons pressed so far.
    int taps() const noexcept { return taps_; }

private:
    void glance();
    void tap(QQuickItem& button);

    QPointer<QQuickWindow> window_;
    QPointer<KestrovanLiveness> screen_;
    const Options options_;
    std::function<void(const std::string&)> onTap_;
    QTimer timer_;
    /// The button being read, and since when it has been seen at rest.
    QPointer<QQuickItem> reading_;
    int restingMs_ = 0;
    bool consentPressed_ = false;
    int taps_ = 0;
};

/// The item called `name` under `root` (depth first), or null.
QQuickItem* findItem(QQuickItem* root, const char* name);

/// Whether `item` shows: visible, with a size, inside a stage that has finished coming in.
bool showsAtRest(const QQuickItem& item);

}  // namespace kestrovan::host
