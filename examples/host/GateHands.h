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

/// Looks at the screen every `glance` and, when a gate has come in and shows a button to
/// press, waits a reader's time and taps it (a press and, a moment later, a release at the
/// button's centre, sent to the window):
///
/// - the consent gate: "Continue", once;
/// - the location gate, only when it shows a failure (refused, off, no fix): "Try again"
///   the first time, "Cancel" the next, which ends the capture with the gate's result.
///
/// While the location gate checks on its own, the hands wait. The gates' other links (help,
/// privacy policy, settings) are left alone. Main thread; the screen and the window must
/// outlive the hands (they stop when either goes).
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
    /// The button the person would press on the screen as it is now; null: none.
    QQuickItem* target() const;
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
    /// Failures of the location gate answered so far.
    int locationAnswers_ = 0;
    int taps_ = 0;
};

/// The item called `name` under `root` (depth first), or null.
QQuickItem* findItem(QQuickItem* root, const char* name);

/// Whether `item` shows: visible, with a size, inside a stage that has finished coming in.
bool showsAtRest(const QQuickItem& item);

}  // namespace kestrovan::host
