/*
 * Derives a key's short identifier and its key-exchange name from the decoded DER bytes, not from
 * the base64 text.
 */
#include "KestrovanLive/service/ResolvedEncKey.h"

#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/service/KeyTransport.h"
#include "KestrovanLive/service/Sha256.h"

#include <cstddef>

namespace kestrovan {

namespace {

constexpr std::size_t fingerprintBytes = 8;

}  // namespace

std::string keyFingerprint(std::string_view spkiB64) {
    const auto der = base64Decode(spkiB64);
    if (!der) return {};
    const auto digest = sha256(*der);
    if (!digest) return {};
    return lowerHex(std::span(*digest).first(fingerprintBytes));
}

std::string keyExchangeFor(std::string_view spkiB64) {
    const auto der = base64Decode(spkiB64);
    // A failed decoding skips the P-256 test and falls through to the RSA name, so the result is
    // never empty.
    if (der && isP256PublicKey(*der)) return std::string(keyExchangeEcies);
    return std::string(keyExchangeRsa);
}

}  // namespace kestrovan
