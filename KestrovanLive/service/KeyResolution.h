#pragma once
// Which public key a session's result is sealed to: a per-transaction key of the service,
// the service's published key (or its saved copy), the host's key, or the built-in key.
// Resolution never fails: every problem falls back silently to the next source.

#include "KestrovanLive/platform/http/HttpSession.h"
#include "KestrovanLive/platform/runtime/Task.h"
#include "KestrovanLive/platform/store/KeyValueStore.h"
#include "KestrovanLive/service/ResolvedEncKey.h"
#include "KestrovanLive/shared/KestrovanConfig.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace kestrovan {

/// Path of the per-transaction key request (POST).
inline constexpr std::string_view sessionKeyPath = "/v1/sdk/session";
/// Path of the published key request (GET).
inline constexpr std::string_view publicKeyPath = "/v1/sdk/public-key";
/// Idle time-out of each key request (HttpRequest::timeout).
inline constexpr Duration keyRequestTimeout = std::chrono::seconds(8);

/// Where key resolution sends its requests and keeps its cache; the defaults are the
/// library's own (the shared HTTP session, 8 s, the standard key-value store).
struct KeyResolutionContext {
    HttpSession session = HttpSession::shared();
    Duration timeout = keyRequestTimeout;
    /// Null: `KeyValueStore::standard()` at the time of use.
    std::shared_ptr<KeyValueStore> store;
};

/// The key for a session of `config`, or none when `config.security()` is absent or its
/// `responseEncryption` is off (then nothing is requested). In order: a per-transaction
/// key when `sessionKeys` is on; then by `publicKeySource`: REMOTE asks for the published
/// key (from `publicKeyUrl` when set, without headers; else base URL + "/v1/sdk/public-key"
/// with the common headers), saves it when `cachePublicKey` is on, and otherwise falls back
/// to the saved copy (when `cachePublicKey` is on, within `cacheDurationMinutes`) and then
/// the built-in key; EMBEDDED is the built-in key; INTEGRATOR is the host's key
/// (`integratorPublicKeyB64` as given; fingerprint as identifier, derived key exchange)
/// when it is present and not empty, else the built-in key. Never throws, except
/// `Cancelled` when the awaiting task is cancelled.
Task<std::optional<ResolvedEncKey>> resolveEncKey(const KestrovanConfig& config, KeyResolutionContext context = {});

/// POST base URL + "/v1/sdk/session" (the base URL as given, no "/" removed) with
/// "Content-Type: application/json", the common headers and {"transaction_id": a new
/// random UUID}. The key of a 200 reply with text "sessionId", "keyId" and "publicKey",
/// or none for anything else (see `readKeyReply`). Throws only `Cancelled`.
Task<std::optional<ResolvedEncKey>> fetchSessionKey(std::string baseURL, KeyResolutionContext context = {});

/// GET `url`, with the common headers only when `sendHeaders`. The key of a 200 reply
/// with text "keyId" and "publicKey", or none for anything else. Throws only `Cancelled`.
Task<std::optional<ResolvedEncKey>> fetchPublicKey(std::string url, bool sendHeaders,
                                                   KeyResolutionContext context = {});

}  // namespace kestrovan
