#pragma once
// The client of the verification service for the three calls of a session: consent,
// opening a verification request, and verification.

#include "KestrovanLive/platform/http/HttpSession.h"
#include "KestrovanLive/platform/runtime/Task.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/shared/FrameProof.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// Each call is one POST of a compact JSON object to base + path with "Content-Type:
/// application/json" and the common headers (CommonHeaders.h), and gives the reply object.
/// No retries, no state between calls; the client may be dropped while a call runs.
///
/// A call fails with:
/// - InvalidUrlError when base + path is not an http(s) URL (nothing is sent);
/// - BodyEncodingError when the body holds a value JSON cannot hold (nothing is sent);
/// - TransportError when no complete reply arrives (no connection, time-out, TLS, a
///   reply over the session's size bound);
/// - ServiceError for a status outside 200 to 299;
/// - ReplyParseError for an accepted reply that is not JSON (an empty 204 included).
/// An accepted JSON reply that is not an object gives an empty object.
class LivenessClient {
public:
    /// Idle time-out of every call (HttpRequest::timeout).
    static constexpr Duration callTimeout = std::chrono::seconds(30);

    /// What a client may be given besides its base URL (tests: a shorter time-out, a
    /// session that trusts a test certificate).
    struct Options {
        Duration timeout = callTimeout;
        /// None: a session of its own with the standard options.
        std::optional<HttpSession> session;
    };

    /// A client for `baseURL`, with one final "/" removed when it ends with one; nothing
    /// else is checked or changed. Does no input or output.
    explicit LivenessClient(std::string_view baseURL);
    LivenessClient(std::string_view baseURL, Options options);

    /// The base URL as kept.
    const std::string& base() const { return base_; }

    /// POST "/v1/consent" {"subject_id", "accepted": true, "signal_scopes", "channel"};
    /// gives the reply's "consent_id" when it is text, else "".
    Task<std::string> grantConsent(std::string subjectId, std::vector<std::string> scopes, std::string channel) const;

    /// POST "/v1/request" {"subject_id", "consent_id", "reason": "issuance", "method",
    /// "device_context" (only when given)}; gives the reply object.
    Task<Value> openRequest(std::string subjectId, std::string consentId, std::optional<Value> deviceContext,
                            std::string method) const;

    /// POST "/v1/verify" with, in this order, "request_id", "session_id", "nonce",
    /// "frames" ([{"image_b64", "proves_action" (text or null)}]), then only when given
    /// "client_actions", "attestation_token", "gps_lat", "gps_lon", "gps_accuracy_m",
    /// "illumination", "pad"; then every entry of `extra` (an object), replacing an entry
    /// of the same name. Gives the reply object. Throws std::invalid_argument at once when
    /// `extra` is given and is not an object.
    Task<Value> verify(std::string requestId, std::string sessionId, std::string nonce, std::vector<FrameProof> frames,
                       std::optional<std::vector<std::string>> clientActions,
                       std::optional<std::string> attestationToken, std::optional<double> gpsLat,
                       std::optional<double> gpsLon, std::optional<double> gpsAccuracyM,
                       std::optional<Value> illumination, std::optional<Value> pad, std::optional<Value> extra) const;

private:
    /// POSTs `body` to base + `path` (a path starting with "/"); gives the reply object.
    Task<Value> postJSON(std::string path, Value body) const;

    std::string base_;
    HttpSession session_;
    Duration timeout_;
};

}  // namespace kestrovan
