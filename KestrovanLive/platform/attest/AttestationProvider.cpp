/*
 * Keeps one process-wide provider behind a lock, building the unsupported one when current finds
 * none set.
 */
#include "KestrovanLive/platform/attest/AttestationProvider.h"

#include <mutex>

namespace kestrovan {

namespace {

std::mutex currentLock;
std::shared_ptr<AttestationProvider> currentProvider;  // guarded by currentLock

}  // namespace

std::shared_ptr<AttestationProvider> AttestationProvider::current() {
    std::lock_guard lock(currentLock);
    if (!currentProvider) currentProvider = std::make_shared<UnsupportedAttestationProvider>();
    return currentProvider;
}

void AttestationProvider::setCurrent(std::shared_ptr<AttestationProvider> provider) {
    std::lock_guard lock(currentLock);
    // After a null, the next current builds a fresh fallback. Callers holding the old provider
    // keep it alive.
    currentProvider = std::move(provider);
}

Task<std::string> UnsupportedAttestationProvider::generateKey() {
    throw AttestationError("app attestation is not supported on this machine");
    // Not reached, but its co_return makes this a coroutine, so the exception goes through the
    // task instead of leaving the call directly.
    co_return std::string();
}

Task<Bytes> UnsupportedAttestationProvider::attestKey(std::string /*keyId*/, Bytes /*clientDataHash*/) {
    throw AttestationError("app attestation is not supported on this machine");
    co_return Bytes();
}

}  // namespace kestrovan
