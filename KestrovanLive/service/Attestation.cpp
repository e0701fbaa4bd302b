/*
 * Makes one token per call: a fresh provider key, then an attestation of the nonce's hash under
 * that key, joined as text. The one-argument overload only picks the provider and forwards, so
 * failures are turned into none in one place.
 */
#include "KestrovanLive/service/Attestation.h"

#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/service/Sha256.h"

namespace kestrovan {

Task<std::optional<std::string>> Attestation::attest(std::string nonce) {
    return attest(std::move(nonce), AttestationProvider::current());
}

// Both arguments are taken by value, so the coroutine owns them across its two waits.
Task<std::optional<std::string>> Attestation::attest(std::string nonce, std::shared_ptr<AttestationProvider> provider) {
    try {
        if (!provider || !provider->isSupported()) co_return std::nullopt;
        const std::string keyId = co_await provider->generateKey();
        const auto digest = sha256(nonce);
        if (!digest) co_return std::nullopt;
        const Bytes object = co_await provider->attestKey(keyId, Bytes(digest->begin(), digest->end()));
        co_return keyId + "." + base64Encode(object);
    } catch (...) {
        co_return std::nullopt;  // refused, or the wait was cancelled: no token
    }
}

}  // namespace kestrovan
