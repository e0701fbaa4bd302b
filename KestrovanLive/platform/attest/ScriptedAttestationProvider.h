#pragma once
// An app-attestation service for tests: answers as scripted, after a scripted delay of
// loop time, and records what it was asked.

#include "KestrovanLive/platform/attest/AttestationProvider.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan {

/// Keys are named "scripted-key-1", "scripted-key-2", ...; the attestation object of a
/// key is the key identifier's bytes, one zero byte and the client-data hash, so a test
/// can read back what was attested. Thread-safe.
class ScriptedAttestationProvider final : public AttestationProvider {
public:
    /// One attestation the service was asked for.
    struct AttestCall {
        std::string keyId;
        Bytes clientDataHash;
    };

    bool isSupported() const override;
    Task<std::string> generateKey() override;
    Task<Bytes> attestKey(std::string keyId, Bytes clientDataHash) override;

    /// Whether the service reports support (default true).
    void setSupported(bool supported);
    /// Makes key generation or attestation fail (default: both succeed).
    void setFailures(bool keyGenerationFails, bool attestationFails);
    /// Loop time each answer takes (default none), for each of the two calls.
    void setDelay(Duration delay);

    /// Identifiers of the keys generated so far, in order.
    std::vector<std::string> generatedKeys() const;
    /// The attestations asked for so far, in order.
    std::vector<AttestCall> attestCalls() const;

private:
    mutable std::mutex mutex_;
    bool supported_ = true;
    bool keyGenerationFails_ = false;
    bool attestationFails_ = false;
    Duration delay_{};
    std::vector<std::string> keys_;
    std::vector<AttestCall> calls_;
};

}  // namespace kestrovan
