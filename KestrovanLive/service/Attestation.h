#pragma once
// The app-attestation token sent with a verification: a newly generated attestation key
// of the host application, attested for the session nonce.

#include "KestrovanLive/platform/attest/AttestationProvider.h"
#include "KestrovanLive/platform/runtime/Task.h"

#include <memory>
#include <optional>
#include <string>

namespace kestrovan {

/// Namespace of the token operation; no instances, no state.
class Attestation {
public:
    Attestation() = delete;

    /// The token key identifier + "." + base64 of the attestation object, for a new key
    /// attested with the client-data hash SHA-256(`nonce`), from
    /// `AttestationProvider::current()`. None when the provider is not supported (no key
    /// is made then) or key generation or attestation fails. Never throws, also not when
    /// the awaiting task is cancelled (the provider's wait then ends the operation with
    /// none); callers bound it with their own time limit.
    static Task<std::optional<std::string>> attest(std::string nonce);

    /// The same with a given provider.
    static Task<std::optional<std::string>> attest(std::string nonce, std::shared_ptr<AttestationProvider> provider);
};

}  // namespace kestrovan
