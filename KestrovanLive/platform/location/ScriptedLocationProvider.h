#pragma once
// A location provider for tests: authorisation, the last location and the answers to
// requests are set by the test; answers come after scripted delays of loop time.

#include "KestrovanLive/platform/location/LocationProvider.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace kestrovan {

/// A scripted location service on one loop. Its managers behave as the platform's do: a
/// new delegate hears the current authorisation on the next loop turn; a permission prompt
/// is shown only while the status is not determined, and its answer reaches every manager
/// with a delegate; a location request by an application that is not authorised fails with
/// `denied`; delivered locations become the last known location. Main loop only, except
/// `locationServicesEnabled`.
class ScriptedLocationProvider final : public LocationProvider,
                                       public std::enable_shared_from_this<ScriptedLocationProvider> {
public:
    /// One callback of a scripted answer, `after` its request (or the previous step).
    struct Step {
        Duration after{};
        /// Locations (a timestamp of 0 is stamped with the loop's time of delivery), or an error.
        std::variant<std::vector<Location>, LocationError> what;
    };

    explicit ScriptedLocationProvider(MainLoop& loop) : loop_(loop) {}

    std::shared_ptr<LocationManager> makeManager() override;
    bool locationServicesEnabled() override;

    void setServicesEnabled(bool enabled);
    void setAuthorization(LocationAuthorization status) { status_ = status; }
    /// The status the user chooses at the prompt, `delay` after it is shown.
    void setPromptAnswer(LocationAuthorization answer, Duration delay) {
        promptAnswer_ = answer;
        promptDelay_ = delay;
    }
    void setLastLocation(std::optional<Location> location) { last_ = location; }

    /// The answer to the next location request that has none yet; a request without a
    /// scripted answer is never answered.
    void queueAnswer(std::vector<Step> steps) { answers_.push_back(std::move(steps)); }

    LocationAuthorization authorization() const { return status_; }
    std::optional<Location> lastLocation() const { return last_; }
    /// Managers made so far.
    int managersMade() const { return managersMade_; }
    /// Location requests and permission prompts so far.
    int requests() const { return requests_; }
    int prompts() const { return prompts_; }
    /// The accuracy last asked for by any manager (0 before any).
    double desiredAccuracy() const { return desiredAccuracy_; }
    /// Managers that still hold a delegate.
    int managersWithDelegate() const;

private:
    class Manager;
    friend class Manager;

    void authorizationChanged();

    MainLoop& loop_;
    mutable std::mutex servicesMutex_;
    bool servicesEnabled_ = true;
    LocationAuthorization status_ = LocationAuthorization::notDetermined;
    LocationAuthorization promptAnswer_ = LocationAuthorization::authorizedWhenInUse;
    Duration promptDelay_{};
    std::optional<Location> last_;
    std::deque<std::vector<Step>> answers_;
    std::vector<std::weak_ptr<Manager>> managers_;
    double desiredAccuracy_ = 0;
    int managersMade_ = 0;
    int requests_ = 0;
    int prompts_ = 0;
};

}  // namespace kestrovan
