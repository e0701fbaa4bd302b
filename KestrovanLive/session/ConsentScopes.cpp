/*
 * Decides which consents a session names and through which channel; consentScopes relies on
 * sessionLocation, so both follow one order of preference.
 */
#include "KestrovanLive/session/ConsentScopes.h"

namespace kestrovan {

std::optional<LocationFix> sessionLocation(const SessionLocations& locations) {
    if (locations.geoFix) return locations.geoFix;
    if (locations.requiredGeo) return locations.requiredGeo;
    // Calling an empty std::function throws std::bad_function_call, hence the test first; the call
    // itself may still give no fix.
    if (locations.lastKnownFix) return locations.lastKnownFix();
    return std::nullopt;
}

std::vector<std::string> consentScopes(bool requireLocation, const SessionLocations& locations) {
    std::vector<std::string> scopes{"device_signals"};
    if (requireLocation || sessionLocation(locations)) scopes.emplace_back("precise_location");
    return scopes;
}

std::string_view consentChannel(const KestrovanConfig& config) {
    return config.showsConsentNotice() ? consentChannelNotice : consentChannelHostApp;
}

}  // namespace kestrovan
