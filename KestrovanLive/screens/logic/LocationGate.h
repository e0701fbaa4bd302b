#pragma once
// The location gate's logic: before the capture it checks that the host declares its use of
// the location, that location services are on, that the application is authorised (asking
// the user when the question is open) and that a current fix can be had. A failure shows a
// screen with its ways out (open the settings, try again, cancel); the screens lay them out.

#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/platform/location/LocationProvider.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/platform/runtime/Task.h"
#include "KestrovanLive/screens/logic/DesktopOpener.h"
#include "KestrovanLive/screens/logic/ScenePhase.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrovan {

/// The line the gate writes to the system log for the integrator when the host declares no
/// use of the location.
inline constexpr std::string_view missingUsageDescriptionLine =
    "KestrovanLive: requireLocation is set but Info.plist has no NSLocationWhenInUseUsageDescription";

/// What the gate uses of the platform.
struct LocationGateServices {
    /// The location service; null: `LocationProvider::shared()`.
    std::shared_ptr<LocationProvider> location;
    /// The host application, asked for its usage description; null: `HostBundle::main()`.
    std::shared_ptr<const HostBundle> bundle;
    /// Opens the desktop's location settings; null: they cannot be opened.
    std::shared_ptr<DesktopOpener> opener;
    /// The system log, one line per call; empty: standard error.
    std::function<void(std::string_view line)> log;
};

/// The gate's state and its actions. Each check runs as a task of its own on the gate's
/// loop; checks may overlap (the automatic one, a try-again, a re-check on return from the
/// settings): every one of them writes the state, the last to finish decides what is shown,
/// and each reports its own end (two checks that both get a fix call `onFix` twice). A check
/// makes no cancellation checks of its own: it runs to one of its ends, unless the gate goes
/// first, which withdraws the checks still running without calling anything. Loop thread.
class LocationGate {
public:
    /// Which screen shows.
    enum class LocState {
        checking,     ///< a check runs, or ended with the fix or the missing usage description
        denied,       ///< the application is not authorised
        off,          ///< location services are switched off
        unavailable,  ///< no fix could be had
    };

    /// Where the gate's ends go. Any of them may be empty.
    struct Callbacks {
        /// The fix: latitude and longitude in degrees, horizontal accuracy in metres.
        std::function<void(double lat, double lng, double accuracyM)> onFix;
        /// "location_denied" or "location_unavailable".
        std::function<void(const std::string& code)> onFail;
        /// The user left while the gate was checking.
        std::function<void()> onCancel;
        /// `state` changed.
        std::function<void()> onStateChange;
    };

    /// The fresh fix is waited for this long (seconds)...
    static constexpr double fixTimeoutSeconds = 12;
    /// ...and a cached location at most this old (seconds) may serve.
    static constexpr double fixMaxAgeSeconds = 120;

    LocationGate(MainLoop& loop, Callbacks callbacks, LocationGateServices services = {});
    /// Withdraws the checks still running.
    ~LocationGate();

    LocationGate(const LocationGate&) = delete;
    LocationGate& operator=(const LocationGate&) = delete;

    LocState state() const;
    /// The automatic check has begun.
    bool started() const;
    /// The user was sent to the settings and the gate checks again on return.
    bool leftForSettings() const;
    /// Checks that have not ended yet.
    int runningChecks() const;

    /// One check: state `checking`; then, in order, no usage description (the log line and
    /// `onFail("location_denied")`, the state stays), services off (`off`), not authorised
    /// after asking (`denied`), no fix within 12 s nor a location at most 120 s old
    /// (`unavailable`); else `onFix`, the state staying `checking`.
    Task<void> check();

    /// The gate is shown: the automatic check, once per gate however often it is shown.
    void appeared();
    /// The top bar's back chevron and every cancel link: `onCancel` while checking,
    /// "location_denied" on `denied`, "location_unavailable" on `off` and `unavailable`.
    void goBack();
    /// Opens the desktop's location settings when it has them (and notes that the user left
    /// for them); otherwise does nothing.
    void openSettings();
    /// A new scene phase: becoming active after the settings were opened from `denied` or
    /// `off` checks again (once); nothing else happens.
    void onScenePhaseChange(ScenePhase phase);
    /// The try-again button: a new check, whatever ran before.
    void tryAgain();

private:
    struct Core;
    static Task<void> run(std::shared_ptr<Core> core);
    void startCheck();

    std::shared_ptr<Core> core_;
};

/// "checking", "denied", "off", "unavailable".
std::string_view locStateName(LocationGate::LocState state) noexcept;

}  // namespace kestrovan
