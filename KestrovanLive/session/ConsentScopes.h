#pragma once
// What the user consents to before a verification request is opened, and through which
// channel the consent was given.

#include "KestrovanLive/capture/LocationServices.h"
#include "KestrovanLive/shared/KestrovanConfig.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// Channel text when the library's own consent notice was shown.
inline constexpr std::string_view consentChannelNotice = "ios_sdk_notice";
/// Channel text when the host application obtained the consent.
inline constexpr std::string_view consentChannelHostApp = "ios_host_app";

/// The locations a session may know, in the order they are preferred.
struct SessionLocations {
    /// The session's own fix.
    std::optional<LocationFix> geoFix;
    /// The location gate's fix.
    std::optional<LocationFix> requiredGeo;
    /// The location service's last known fix; asked only when the two above are absent.
    /// Null: none.
    std::function<std::optional<LocationFix>()> lastKnownFix;
};

/// The first of `geoFix`, `requiredGeo` and `lastKnownFix()` that gives a fix.
std::optional<LocationFix> sessionLocation(const SessionLocations& locations);

/// "device_signals", then "precise_location" when `requireLocation` is set or a location
/// is known (tested in the order of `sessionLocation`, stopping at the first that holds).
std::vector<std::string> consentScopes(bool requireLocation, const SessionLocations& locations);

/// `consentChannelNotice` when the configuration shows the consent notice
/// (`showsConsentNotice()`), else `consentChannelHostApp`.
std::string_view consentChannel(const KestrovanConfig& config);

}  // namespace kestrovan
