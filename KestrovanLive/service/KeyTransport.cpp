/*
 * Seals data to a recipient's public key with OpenSSL, by ECIES on P-256 or by RSA-OAEP wrapping
 * of an AES key. A recipient key is parsed and checked once into a RecipientKey, which can then
 * serve many seals; the overloads that take raw bytes parse and forward. ECIES runs as a chain:
 * ephemeral key pair, ECDH, HKDF, AES-GCM. A failure at any step gives none.
 */
#include "KestrovanLive/service/KeyTransport.h"

#include "KestrovanLive/service/DerReader.h"
#include "KestrovanLive/service/OpenSslHandles.h"
#include "KestrovanLive/service/SecretBytes.h"

#include <openssl/core_names.h>
#include <openssl/x509.h>

#include <climits>
#include <string_view>

namespace kestrovan {

namespace {

constexpr std::size_t sharedSecretSize = 32;

// The recipient's P-256 key from exactly one DER SubjectPublicKeyInfo with a named curve,
// after OpenSSL's public-key check (point on the curve, not the point at infinity).
ossl::Pkey loadP256(std::span<const std::uint8_t> spki) {
    // OpenSSL takes the length as a long, so a larger size would not survive the cast.
    if (spki.empty() || spki.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
    const unsigned char* cursor = spki.data();
    ossl::Pkey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(spki.size())));
    // The parser moves the cursor past what it read; stopping short of the end means trailing
    // bytes, which are refused.
    if (!key || cursor != spki.data() + spki.size()) return nullptr;
    // Other key types, such as RSA, parse as well and are turned away here.
    if (EVP_PKEY_is_a(key.get(), "EC") != 1) return nullptr;

    char text[64] = {};
    std::size_t length = 0;
    // OpenSSL reports the curve by this name even though key generation below asks for "P-256".
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, text, sizeof text, &length) != 1 ||
        std::string_view(text, length) != "prime256v1") {
        return nullptr;
    }
    length = 0;
    // A key that spells out the curve's parameters can still be recognised as prime256v1, so the
    // encoding is tested separately.
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_ENCODING, text, sizeof text, &length) != 1 ||
        std::string_view(text, length) != OSSL_PKEY_EC_ENCODING_GROUP) {
        return nullptr;
    }
    ossl::PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
    return key;
}

ossl::Pkey generateP256() {
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return nullptr;
    // A size of 0 makes OpenSSL measure the string itself. The uncompressed format is what
    // uncompressedPublicKey later insists on.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("P-256"), 0),
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                         const_cast<char*>(OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED), 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1) return nullptr;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &raw) != 1) return nullptr;
    // Generation allocates the key, and the handle takes ownership at once.
    return ossl::Pkey(raw);
}

// ECDH of our private key with the peer: the 32-byte x-coordinate of the shared point.
// The peer has already passed `loadP256`'s public-key check, so it is not checked again.
std::optional<SecretBytes> agree(EVP_PKEY* own, EVP_PKEY* peer) {
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    // The final 0 turns off OpenSSL's peer check, so every caller must pass a peer that came
    // through loadP256.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 0) != 1) {
        return std::nullopt;
    }
    std::size_t length = 0;
    // With a null buffer the call only reports the size; the second call writes the secret.
    if (EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1 || length != sharedSecretSize) return std::nullopt;
    SecretBytes secret(length);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1 || length != sharedSecretSize) return std::nullopt;
    return secret;
}

// HKDF-SHA-256 (extract and expand), empty salt, `eciesInfo`, 32 bytes.
std::optional<SecretBytes> deriveAesKey(const SecretBytes& sharedSecret) {
    ossl::Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) return std::nullopt;
    ossl::KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return std::nullopt;
    // The parameters point at the secret and the info text without copying, so both must live
    // until the derivation. No mode is given, which means extract and expand; a missing salt
    // counts as a block of zeros.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(sharedSecret.data()),
                                          sharedSecret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(eciesInfo.data()), eciesInfo.size()),
        OSSL_PARAM_construct_end(),
    };
    SecretBytes key(aesKeySize);
    if (EVP_KDF_derive(ctx.get(), key.data(), key.size(), params) != 1) return std::nullopt;
    return key;
}

std::optional<Bytes> uncompressedPublicKey(EVP_PKEY* key) {
    Bytes point(p256PublicKeySize);
    std::size_t length = 0;
    // An uncompressed point is 0x04, then x and y of 32 bytes each: 1 + 32 + 32 = 65 bytes.
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), point.size(),
                                        &length) != 1 ||
        length != p256PublicKeySize || point.front() != 0x04) {
        return std::nullopt;
    }
    return point;
}

// The RSA key inside a SubjectPublicKeyInfo's bit string, which must hold exactly one
// PKCS#1 RSAPublicKey.
ossl::Pkey loadRsa(std::span<const std::uint8_t> spki) {
    // The wrapper is peeled off by hand and its algorithm identifier is ignored, so the content is
    // read as a plain RSA key whatever the wrapper calls it.
    const auto pkcs1 = spkiToPKCS1(spki);
    if (!pkcs1 || pkcs1->empty() || pkcs1->size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
    const unsigned char* cursor = pkcs1->data();
    ossl::Pkey key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(pkcs1->size())));
    if (!key || cursor != pkcs1->data() + pkcs1->size()) return nullptr;
    return key;
}

}  // namespace

// Sole owner of the OpenSSL key, itself held by a shared pointer to const, so the key is freed
// with the last holder.
struct RecipientKey::Handle {
    ossl::Pkey key;
};

// The sealing functions' way to the OpenSSL key.
struct RecipientKeyAccess {
    // The pointer is borrowed: it is valid only while a RecipientKey holding the handle lives.
    static EVP_PKEY* key(const RecipientKey& recipient) noexcept { return recipient.key_->key.get(); }
};

std::optional<RecipientKey> RecipientKey::p256(std::span<const std::uint8_t> spki) {
    ossl::Pkey key = loadP256(spki);
    if (!key) return std::nullopt;
    return RecipientKey(Kind::p256, std::make_shared<const Handle>(Handle{std::move(key)}));
}

std::optional<RecipientKey> RecipientKey::rsa(std::span<const std::uint8_t> spki) {
    ossl::Pkey key = loadRsa(spki);
    if (!key) return std::nullopt;
    return RecipientKey(Kind::rsa, std::make_shared<const Handle>(Handle{std::move(key)}));
}

// Runs the full load and discards the key, so its answer agrees with RecipientKey::p256.
bool isP256PublicKey(std::span<const std::uint8_t> spki) { return loadP256(spki) != nullptr; }

std::optional<EciesSealed> eciesSeal(std::span<const std::uint8_t> plaintext,
                                     std::span<const std::uint8_t> recipientSpki) {
    const auto recipient = RecipientKey::p256(recipientSpki);
    if (!recipient) return std::nullopt;
    return eciesSeal(plaintext, *recipient);
}

std::optional<EciesSealed> eciesSeal(std::span<const std::uint8_t> plaintext, const RecipientKey& recipientKey) {
    // An RSA key would otherwise reach the ECDH step, where it cannot be used.
    if (recipientKey.kind() != RecipientKey::Kind::p256) return std::nullopt;
    EVP_PKEY* recipient = RecipientKeyAccess::key(recipientKey);
    // A new pair for each call gives each box its own shared secret and AES key, even for equal
    // plaintexts.
    const ossl::Pkey ephemeral = generateP256();
    if (!ephemeral) return std::nullopt;

    // The recipient needs this public half to repeat the ECDH with its private key, so it travels
    // with the box.
    auto ephemeralPublic = uncompressedPublicKey(ephemeral.get());
    if (!ephemeralPublic) return std::nullopt;
    const auto secret = agree(ephemeral.get(), recipient);
    if (!secret) return std::nullopt;
    const auto aesKey = deriveAesKey(*secret);
    if (!aesKey) return std::nullopt;
    auto box = aesGcmSeal(aesKey->span(), plaintext);
    if (!box) return std::nullopt;
    return EciesSealed{std::move(*ephemeralPublic), std::move(*box)};
}

std::optional<Bytes> rsaWrapKey(std::span<const std::uint8_t> aesKey, std::span<const std::uint8_t> recipientSpki) {
    // Tested before the key is parsed, and again in the overload below, which can be called
    // directly.
    if (aesKey.size() != aesKeySize) return std::nullopt;
    const auto recipient = RecipientKey::rsa(recipientSpki);
    if (!recipient) return std::nullopt;
    return rsaWrapKey(aesKey, *recipient);
}

std::optional<Bytes> rsaWrapKey(std::span<const std::uint8_t> aesKey, const RecipientKey& recipient) {
    if (aesKey.size() != aesKeySize || recipient.kind() != RecipientKey::Kind::rsa) return std::nullopt;
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, RecipientKeyAccess::key(recipient), nullptr));
    if (!ctx) return std::nullopt;
    // Both digests are named because OpenSSL's OAEP default is SHA-1; whoever unwraps the key must
    // use the same pair.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_ASYM_CIPHER_PARAM_PAD_MODE, const_cast<char*>(OSSL_PKEY_RSA_PAD_MODE_OAEP),
                                         0),
        OSSL_PARAM_construct_utf8_string(OSSL_ASYM_CIPHER_PARAM_OAEP_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_utf8_string(OSSL_ASYM_CIPHER_PARAM_MGF1_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_PKEY_encrypt_init_ex(ctx.get(), params) != 1) return std::nullopt;

    std::size_t length = 0;
    // Asks for the output size, which is the modulus size: 512 bytes for a 4096-bit key.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &length, aesKey.data(), aesKey.size()) != 1) return std::nullopt;
    Bytes wrapped(length);
    // OAEP with SHA-256 takes 2 * 32 + 2 = 66 bytes besides the 32-byte key, so a modulus below 98
    // bytes fails here.
    if (EVP_PKEY_encrypt(ctx.get(), wrapped.data(), &length, aesKey.data(), aesKey.size()) != 1) return std::nullopt;
    // The call updates the length to the bytes really written.
    wrapped.resize(length);
    return wrapped;
}

}  // namespace kestrovan
