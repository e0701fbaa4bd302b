#pragma once
// What the platform's location service reports: authorisation, locations and errors.

#include <cstdint>
#include <string>

namespace kestrovan {

/// Whether the application may use the location.
enum class LocationAuthorization {
    notDetermined,        ///< the user has not been asked yet
    restricted,           ///< the machine does not allow location use (no service, policy)
    denied,               ///< the user said no
    authorizedAlways,
    authorizedWhenInUse,
};

/// True for `authorizedAlways` and `authorizedWhenInUse`.
constexpr bool isAuthorized(LocationAuthorization status) {
    return status == LocationAuthorization::authorizedAlways || status == LocationAuthorization::authorizedWhenInUse;
}

/// One reported location.
struct Location {
    double latitude = 0;            ///< degrees
    double longitude = 0;           ///< degrees
    double horizontalAccuracy = 0;  ///< metres; negative when the location is invalid
    std::uint64_t timestampMs = 0;  ///< when it was measured, ms since the Unix epoch

    friend bool operator==(const Location&, const Location&) = default;
};

/// Why a location request failed.
struct LocationError {
    enum class Code {
        locationUnknown = 0,  ///< no location yet; the service keeps trying (transient)
        denied = 1,           ///< the application may not use the location
        network = 2,          ///< the service could not be reached
        other = 3,
    };

    Code code = Code::other;
    std::string message;
};

}  // namespace kestrovan
