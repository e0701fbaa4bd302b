#pragma once
// One client of the platform's location service, and the delegate that hears from it.

#include "KestrovanLive/platform/location/Location.h"

#include <memory>
#include <optional>
#include <vector>

namespace kestrovan {

class LocationManager;

/// Receives a manager's callbacks, on its provider's main loop. Every entry does nothing
/// by default.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;

    /// The authorisation may have changed; also called soon after the delegate is set,
    /// with the status current at that time.
    virtual void locationManagerDidChangeAuthorization(LocationManager& manager) { (void)manager; }

    /// New locations, oldest first.
    virtual void didUpdateLocations(LocationManager& manager, const std::vector<Location>& locations) {
        (void)manager;
        (void)locations;
    }

    /// A request failed. `LocationError::Code::locationUnknown` is transient.
    virtual void didFailWithError(LocationManager& manager, const LocationError& error) {
        (void)manager;
        (void)error;
    }
};

/// A location manager. Used on its provider's main loop only.
class LocationManager {
public:
    /// The accuracy within a hundred metres, for `setDesiredAccuracy`.
    static constexpr double accuracyHundredMeters = 100;

    virtual ~LocationManager() = default;

    /// The application's current authorisation.
    virtual LocationAuthorization authorizationStatus() const = 0;

    /// The most recent location the service knows, of any age; none when it knows none.
    virtual std::optional<Location> location() const = 0;

    /// Sets the delegate, which the manager holds weakly; an empty pointer removes it.
    virtual void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) = 0;

    /// The accuracy wanted, in metres.
    virtual void setDesiredAccuracy(double meters) = 0;

    /// Asks the user for when-in-use authorisation when they have not been asked yet; the
    /// answer comes as an authorisation change. Otherwise does nothing.
    virtual void requestWhenInUseAuthorization() = 0;

    /// Asks for one location: the delegate later hears `didUpdateLocations` or
    /// `didFailWithError` (transient errors may come first).
    virtual void requestLocation() = 0;

    /// Stops location delivery, including a pending one-location request.
    virtual void stopUpdatingLocation() = 0;
};

}  // namespace kestrovan
