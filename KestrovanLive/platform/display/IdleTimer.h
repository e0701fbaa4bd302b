#pragma once
// Whether the screen may dim and lock while the user is idle: the capture screen keeps it
// awake while it is shown.

#include <memory>

namespace kestrovan {

/// The application's idle-timer setting: while disabled, the screen saver does not start.
/// Main thread. Implementations: `ScreenSaverInhibitor` (the desktop's screen saver) and,
/// for tests, `RecordingIdleTimer`.
class IdleTimer {
public:
    IdleTimer() = default;
    IdleTimer(const IdleTimer&) = delete;
    IdleTimer& operator=(const IdleTimer&) = delete;
    virtual ~IdleTimer() = default;

    /// Whether the idle timer is disabled (the screen kept awake).
    virtual bool disabled() const = 0;
    virtual void setDisabled(bool disabled) = 0;

    /// The application's setting, one per process as the desktop sees one per application:
    /// a `ScreenSaverInhibitor` made on first use.
    static std::shared_ptr<IdleTimer> shared();
};

}  // namespace kestrovan
