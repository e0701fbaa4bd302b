#pragma once
// The location operations of a session and of the location gate.
//
// Each operation makes its own location manager and drops it when it returns; nothing is
// kept between calls. None raises errors: a missing fix is none. Every operation takes the
// location provider to use; null means the process's provider (`LocationProvider::shared()`).
// The asynchronous ones run on the main loop and are cancellation points (`Cancelled`).

#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/platform/location/LocationProvider.h"
#include "KestrovanLive/platform/runtime/Task.h"

#include <memory>
#include <optional>
#include <string_view>

namespace kestrovan {

/// A location fix.
struct LocationFix {
    double lat = 0;        ///< latitude, degrees
    double lng = 0;        ///< longitude, degrees
    double accuracyM = 0;  ///< horizontal accuracy, metres

    friend bool operator==(const LocationFix&, const LocationFix&) = default;
};

/// The information key whose text tells the user why the host uses the location.
inline constexpr std::string_view locationUsageDescriptionKey = "NSLocationWhenInUseUsageDescription";

/// True when `bundle` (null: the main bundle) has a non-empty text under
/// "NSLocationWhenInUseUsageDescription"; false when the key is missing, not a text, or empty.
bool hasLocationUsageDescription(const std::shared_ptr<const HostBundle>& bundle = nullptr);

/// The authorisation status; when it is not determined yet, asks the user (once) for
/// when-in-use authorisation and gives the answer.
Task<LocationAuthorization> locationAuthorization(std::shared_ptr<LocationProvider> provider = nullptr);

/// Whether location services are switched on. The provider is asked on a thread of the
/// library's own (one for the process, joined at exit), since its answer may block.
Task<bool> locationServicesEnabled(std::shared_ptr<LocationProvider> provider = nullptr);

/// A fresh fix within `timeoutSeconds`, else the last known location when it is at most
/// `maxAgeSeconds` old (either way); the wait for a fresh fix always happens. None when not
/// authorised, when neither is there, or when the fix taken has a negative or non-finite
/// accuracy or non-finite coordinates.
Task<std::optional<LocationFix>> currentFix(double timeoutSeconds, double maxAgeSeconds,
                                            std::shared_ptr<LocationProvider> provider = nullptr);

/// A fix within a budget of `timeoutSeconds`, whatever its accuracy; when none comes in
/// time (or the request fails), `lastKnownFix`. None, without asking, when not authorised.
/// The one-shot request has no time limit of its own: the operation returns only once the
/// manager has answered it, so a late answer delays the return although the budget decided
/// the result. A caller that needs a hard bound wraps it in `withTimeout`.
Task<std::optional<LocationFix>> timedFix(double timeoutSeconds, std::shared_ptr<LocationProvider> provider = nullptr);

/// The last location the service knows, of any age and accuracy, when authorised; else none.
/// Never waits and never asks the user.
std::optional<LocationFix> lastKnownFix(std::shared_ptr<LocationProvider> provider = nullptr);

/// One location from `mgr` (a `OneShotLocation`): the first location of its answer, or
/// none when it fails. No time limit.
Task<std::optional<Location>> request(std::shared_ptr<LocationManager> mgr);

}  // namespace kestrovan
