#pragma once
// The platform's location service: the source of location managers.

#include "KestrovanLive/platform/location/LocationManager.h"

#include <memory>

namespace kestrovan {

/// Makes location managers whose callbacks arrive on the provider's main loop.
/// Implementations: `ScriptedLocationProvider` for tests, and with the screens one over Qt
/// Positioning. Without either the machine has no location service
/// (`UnavailableLocationProvider`).
class LocationProvider {
public:
    virtual ~LocationProvider() = default;

    /// A new manager. Main loop only.
    virtual std::shared_ptr<LocationManager> makeManager() = 0;

    /// Whether location services are switched on. May block; any thread.
    virtual bool locationServicesEnabled() = 0;

    /// The process's provider (never null): `UnavailableLocationProvider` until a host sets
    /// one. Any thread.
    static std::shared_ptr<LocationProvider> shared();
    /// Replaces the process's provider; null restores the unavailable one. Any thread.
    static void setShared(std::shared_ptr<LocationProvider> provider);
};

/// No location service: services off, authorisation `restricted`, no location; a location
/// request fails with `denied` from within the call.
class UnavailableLocationProvider final : public LocationProvider {
public:
    std::shared_ptr<LocationManager> makeManager() override;
    bool locationServicesEnabled() override { return false; }
};

}  // namespace kestrovan
