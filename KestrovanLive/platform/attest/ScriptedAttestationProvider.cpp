/*
 * Simulates an attestation service whose support, failures and delay a test can set. Both tasks
 * read the delay, wait, and then take the lock again to decide the outcome and record it. The
 * recorded keys and calls are read back as copies.
 */
#include "KestrovanLive/platform/attest/ScriptedAttestationProvider.h"

#include "KestrovanLive/platform/runtime/Sleep.h"

namespace kestrovan {

bool ScriptedAttestationProvider::isSupported() const {
    std::lock_guard lock(mutex_);
    return supported_;
}

Task<std::string> ScriptedAttestationProvider::generateKey() {
    Duration delay{};
    {
        // This scope ends before the wait, so the mutex is not held across co_await, where it
        // would block the setters and other calls.
        std::lock_guard lock(mutex_);
        delay = delay_;
    }
    if (delay > Duration::zero()) co_await sleepFor(delay);
    std::lock_guard lock(mutex_);
    // Checked after the delay, so setFailures called during the wait still takes effect. A failed
    // generation adds no key and uses up no number.
    if (keyGenerationFails_) throw AttestationError("scripted key generation failure");
    keys_.push_back("scripted-key-" + std::to_string(keys_.size() + 1));
    co_return keys_.back();
}

Task<Bytes> ScriptedAttestationProvider::attestKey(std::string keyId, Bytes clientDataHash) {
    Duration delay{};
    {
        std::lock_guard lock(mutex_);
        delay = delay_;
    }
    if (delay > Duration::zero()) co_await sleepFor(delay);
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so attestCalls also lists attestations that fail.
    calls_.push_back({keyId, clientDataHash});
    if (attestationFails_) throw AttestationError("scripted attestation failure");
    Bytes object(keyId.begin(), keyId.end());
    // For "scripted-key-1" and a 32-byte hash the object is 14 + 1 + 32 = 47 bytes.
    object.push_back(0);
    object.insert(object.end(), clientDataHash.begin(), clientDataHash.end());
    co_return object;
}

void ScriptedAttestationProvider::setSupported(bool supported) {
    std::lock_guard lock(mutex_);
    supported_ = supported;
}

void ScriptedAttestationProvider::setFailures(bool keyGenerationFails, bool attestationFails) {
    std::lock_guard lock(mutex_);
    keyGenerationFails_ = keyGenerationFails;
    attestationFails_ = attestationFails;
}

void ScriptedAttestationProvider::setDelay(Duration delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

std::vector<std::string> ScriptedAttestationProvider::generatedKeys() const {
    std::lock_guard lock(mutex_);
    return keys_;
}

std::vector<ScriptedAttestationProvider::AttestCall> ScriptedAttestationProvider::attestCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace kestrovan
