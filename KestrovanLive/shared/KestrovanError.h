#pragma once
// The error codes a result can carry.

namespace kestrovan {

/// Error-code texts of `KestrovanResult::errorCode`. Not instantiable.
struct KestrovanError {
    KestrovanError() = delete;

    /// A service call failed in transport.
    static constexpr const char* network = "network_error";
    /// For hosts only: no path of the library produces it.
    static constexpr const char* server = "server_error";
    /// Camera permission was refused.
    static constexpr const char* camera = "camera_unavailable";
    /// The session watchdog expired.
    static constexpr const char* timeout = "timeout";
    /// The outcome text of a declined consent and of a cancel; never an error code.
    static constexpr const char* cancelled = "cancelled";
    /// Any other failed service call, including a non-success HTTP status.
    static constexpr const char* unknown = "unknown_error";
    /// No result key, or sealing failed.
    static constexpr const char* encryptionFailed = "encryption_failed";
    /// The user declined the consent gate.
    static constexpr const char* consentDeclined = "consent_declined";
    /// Location permission refused, or the host lacks the location usage description.
    static constexpr const char* locationDenied = "location_denied";
    /// Location services off, no fix, or no location at submission when one is required.
    static constexpr const char* locationUnavailable = "location_unavailable";
    /// The third device-motion strike during the challenges.
    static constexpr const char* deviceMotion = "device_motion";
};

}  // namespace kestrovan
