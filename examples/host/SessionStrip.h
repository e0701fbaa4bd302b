#pragma once
// The picture strip of a session: what happened, when, and the real window as it showed it.

#include "examples/host/ContactSheet.h"

#include "KestrovanLive/platform/value/Value.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QQuickWindow;

namespace kestrovan::host {

/// Keeps the log of a session (every event with its time since the strip began) and grabs
/// the rendered window (`QQuickWindow::grabWindow`) for the strip: an event's picture is
/// taken once the screen it leads to has settled, so that transitions have played; events
/// closer together than that share one picture, captioned with the last of them, taken when
/// the longest of their settling times is over. A user's
/// action is pictured at once, on the screen the user acts on. Main thread.
class SessionStrip : public QObject {
    Q_OBJECT

public:
    struct Options {
        /// How long a screen is given to settle after an event before it is grabbed.
        int settleMs = 250;
        /// Pictures after this many are not taken (the log goes on).
        int maxPictures = 80;
    };

    /// One line of the log.
    struct Entry {
        double seconds = 0;
        std::string kind;  ///< "stage", "phase", "title", "hint", "arrow", "flash", "passed", "failed", "tap", "result", ...
        std::string text;
        /// The picture that shows the screen this event led to.
        std::optional<int> picture;
    };

    SessionStrip(QQuickWindow& window, Options options);

    /// Seconds since the strip began.
    double seconds() const;

    /// Logs an event and pictures the screen once it settles (`settleMs`, or the strip's
    /// when negative). An event with `pictured` false is only logged.
    void note(const std::string& kind, const std::string& text, bool pictured = true, int settleMs = -1);
    /// Logs an action the user takes on the screen as it is now, and pictures it at once.
    void noteAction(const std::string& kind, const std::string& text);
    /// Takes the picture still waiting for its screen to settle, now.
    void flush();

    const std::vector<Entry>& entries() const noexcept { return entries_; }
    const std::vector<StripPicture>& pictures() const noexcept { return pictures_; }

    /// The log as JSON: {"events": [...], "pictures": [...]}, each with its time.
    Value log() const;
    /// The contact sheet of the pictures.
    QImage sheet(const SheetLayout& layout) const;

private:
    void grab();

    QPointer<QQuickWindow> window_;
    const Options options_;
    QElapsedTimer clock_;
    QTimer settle_;
    std::vector<Entry> entries_;
    /// The entries the pending picture will show.
    std::vector<std::size_t> pending_;
    std::vector<StripPicture> pictures_;
    std::vector<double> pictureTimes_;
};

}  // namespace kestrovan::host
