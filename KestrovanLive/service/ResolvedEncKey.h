#pragma once
// The recipient key a session's result is sealed to, and the pure rules about key texts.

#include <string>
#include <string_view>

namespace kestrovan {

/// Key exchange derived for a P-256 key.
inline constexpr std::string_view keyExchangeEcies = "ECIES-P256";
/// Key exchange derived for every other key.
inline constexpr std::string_view keyExchangeRsa = "RSA-4096";

/// The recipient of a sealed result. A plain value record.
struct ResolvedEncKey {
    /// Key identifier written into the envelope: the service's, or `keyFingerprint` of the key.
    std::string keyId;
    /// Base64 of the recipient's DER SubjectPublicKeyInfo.
    std::string spkiB64;
    /// "ECIES-P256", "RSA-4096", or the service's own text; sealing only checks whether it
    /// begins with "ECIES" in any case.
    std::string keyExchange;
    /// The service's session identifier of a per-transaction key; empty otherwise.
    std::string sessionId;

    friend bool operator==(const ResolvedEncKey&, const ResolvedEncKey&) = default;
};

/// First 8 bytes of SHA-256 over the strictly base64-decoded key, as 16 lower-case hex
/// digits; the empty text when `spkiB64` is not valid base64.
std::string keyFingerprint(std::string_view spkiB64);

/// The key exchange of a key that comes without one: "ECIES-P256" when `spkiB64` decodes
/// strictly to a DER SubjectPublicKeyInfo of a P-256 public key, "RSA-4096" otherwise
/// (not base64, any RSA key, or bytes that are no key at all).
std::string keyExchangeFor(std::string_view spkiB64);

}  // namespace kestrovan
