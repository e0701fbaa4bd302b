#pragma once
// The two ways the envelopes' AES key reaches the recipient: ECIES on P-256 (the key is
// derived from an ephemeral key agreement) and RSA-OAEP (the key is wrapped).

#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/service/AesGcm.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace kestrovan {

/// HKDF info of the ECIES key derivation (UTF-8, 18 bytes); the salt is empty.
inline constexpr std::string_view eciesInfo = "kestrovan-ecies-v1";
/// Length of an uncompressed X9.63 P-256 public key (0x04, X, Y).
inline constexpr std::size_t p256PublicKeySize = 65;

/// Result of `eciesSeal`: the ephemeral public key (uncompressed X9.63, 65 bytes) and
/// the AES-256-GCM box sealed under the derived key.
struct EciesSealed {
    Bytes ephemeralPublicKey;
    AesGcmBox box;
};

/// True when `spki` is exactly one DER SubjectPublicKeyInfo of a P-256 (secp256r1)
/// public key with a valid point.
bool isP256PublicKey(std::span<const std::uint8_t> spki);

/// A recipient's public key, parsed and checked once so that it can be sealed to any number
/// of times. Immutable; copies share the key, and may be used from any thread.
class RecipientKey {
public:
    enum class Kind {
        p256,  ///< an ECIES recipient (see `isP256PublicKey`)
        rsa,   ///< an RSA-OAEP recipient, of any size
    };

    /// The P-256 key in `spki` (exactly one DER SubjectPublicKeyInfo, named curve, valid
    /// point); none for anything else.
    static std::optional<RecipientKey> p256(std::span<const std::uint8_t> spki);
    /// The RSA key inside `spki`, taken with `spkiToPKCS1` (the algorithm identifier is not
    /// examined); none when the bit string is not exactly one PKCS#1 RSAPublicKey.
    static std::optional<RecipientKey> rsa(std::span<const std::uint8_t> spki);

    Kind kind() const noexcept { return kind_; }

private:
    struct Handle;
    friend struct RecipientKeyAccess;
    RecipientKey(Kind kind, std::shared_ptr<const Handle> key) noexcept : kind_(kind), key_(std::move(key)) {}

    Kind kind_;
    std::shared_ptr<const Handle> key_;
};

/// Seals `plaintext` to the P-256 recipient key `recipientSpki` (DER SubjectPublicKeyInfo):
/// a fresh ephemeral key pair, ECDH (the 32-byte x-coordinate), HKDF-SHA-256 with an empty
/// salt and `eciesInfo` to 32 bytes, then AES-256-GCM with a random nonce. None when the
/// key is not a P-256 key or any step fails. The ephemeral private key and the derived
/// secrets are wiped before returning.
std::optional<EciesSealed> eciesSeal(std::span<const std::uint8_t> plaintext,
                                     std::span<const std::uint8_t> recipientSpki);
/// The same to a key parsed before; none when it is not a P-256 key.
std::optional<EciesSealed> eciesSeal(std::span<const std::uint8_t> plaintext, const RecipientKey& recipient);

/// Encrypts the 32-byte AES key to the RSA recipient key `recipientSpki` (DER
/// SubjectPublicKeyInfo; the PKCS#1 key inside is taken with `spkiToPKCS1`, its algorithm
/// identifier is not examined) with RSA-OAEP, SHA-256, MGF1-SHA-256 and an empty label.
/// The ciphertext is as long as the modulus. Any key size is accepted; none when the
/// AES key is not 32 bytes, the key does not parse as RSA, or encryption fails.
std::optional<Bytes> rsaWrapKey(std::span<const std::uint8_t> aesKey, std::span<const std::uint8_t> recipientSpki);
/// The same to a key parsed before; none when it is not an RSA key.
std::optional<Bytes> rsaWrapKey(std::span<const std::uint8_t> aesKey, const RecipientKey& recipient);

}  // namespace kestrovan
