/*
 * Makes key pairs for tests and opens sealed v2 frames as their recipient would. A decoded frame
 * goes through parseV2 into its fields, then openV2 recovers the AES key by the frame's algorithm,
 * with RSA unwrapping or ECDH and HKDF, and decrypts the ciphertext with it. Failure to make a key
 * throws, as the test can't go on; a frame that doesn't parse or open gives none, so tests can
 * expect that result.
 */
#pragma once
// Test keys and an independent recipient side: openers for the envelopes written with
// OpenSSL directly from the frame layout, so a fault in the sealing code cannot hide
// behind a matching fault in a shared helper.

#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/service/OpenSslHandles.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrovan::testkit {

/// A key pair with its public half as DER SubjectPublicKeyInfo and base64.
struct TestKey {
    ossl::Pkey pair;
    Bytes spki;
    std::string spkiB64;
};

inline Bytes spkiOf(EVP_PKEY* key) {
    // The first call, with no buffer, only measures. The second writes and moves the pointer it is
    // given past the end, hence the separate cursor instead of der's own pointer.
    const int length = i2d_PUBKEY(key, nullptr);
    if (length <= 0) throw std::runtime_error("i2d_PUBKEY");
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    i2d_PUBKEY(key, &cursor);
    return der;
}

inline TestKey makeKey(ossl::Pkey pair) {
    if (!pair) throw std::runtime_error("key generation failed");
    // The public half must be encoded before the pair is moved into the result.
    Bytes spki = spkiOf(pair.get());
    std::string b64 = base64Encode(spki);
    return TestKey{std::move(pair), std::move(spki), std::move(b64)};
}

inline TestKey generateRsa(unsigned bits) {
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), int(bits)) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1) {
        throw std::runtime_error("RSA key generation failed");
    }
    // The generated key arrives as a raw owning pointer; the handle takes it over at once, and
    // makeKey moves it on into the TestKey.
    return makeKey(ossl::Pkey(raw));
}

inline TestKey generateEc(const char* group) {
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_group_name(ctx.get(), group) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1) {
        throw std::runtime_error("EC key generation failed");
    }
    return makeKey(ossl::Pkey(raw));
}

inline TestKey generateEd25519() {
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "ED25519", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_generate(ctx.get(), &raw) != 1) {
        throw std::runtime_error("Ed25519 key generation failed");
    }
    return makeKey(ossl::Pkey(raw));
}

// Keys are made once per test program: RSA-4096 generation takes a while.
inline const TestKey& rsa4096() {
    // A function-local static is built on first use, so a program that never asks for this key
    // doesn't pay for it. The reference stays valid until the program exits.
    static const TestKey key = generateRsa(4096);
    return key;
}
inline const TestKey& rsa2048() {
    static const TestKey key = generateRsa(2048);
    return key;
}
inline const TestKey& p256() {
    static const TestKey key = generateEc("P-256");
    return key;
}
inline const TestKey& p384() {
    static const TestKey key = generateEc("P-384");
    return key;
}
inline const TestKey& ed25519() {
    static const TestKey key = generateEd25519();
    return key;
}

// Only a view: the text must outlive the span.
inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string textOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// AES-256-GCM decryption with tag check; none when the tag does not match.
inline std::optional<Bytes> aesGcmOpen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                       std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag) {
    // OpenSSL gets bare pointers for key and tag and would read 32 and 16 bytes whatever the spans
    // hold, so the sizes are checked first.
    if (key.size() != 32 || tag.size() != 16) return std::nullopt;
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce read, because the length decides how many nonce bytes are taken.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
        return std::nullopt;
    }
    Bytes plain(ciphertext.size() + 16);
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &written, ciphertext.data(), int(ciphertext.size())) != 1) {
        return std::nullopt;
    }
    // The control call takes a non-const pointer, so it gets a copy of the tag.
    Bytes tagCopy(tag.begin(), tag.end());
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tagCopy.data()) != 1) return std::nullopt;
    int tail = 0;
    // The tag is compared here. Until this succeeds the bytes in plain are unauthenticated, so a
    // mismatch returns none and discards them.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &tail) != 1) return std::nullopt;
    plain.resize(std::size_t(written + tail));
    return plain;
}

inline Bytes hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    unsigned char out[32];
    std::size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), data.data(), data.size(), out,
                   sizeof out, &length) ||
        length != 32) {
        throw std::runtime_error("HMAC failed");
    }
    return Bytes(out, out + 32);
}

/// The ECIES AES key on the recipient's side: ECDH of the recipient's private key with the
/// ephemeral X9.63 point, then HKDF-SHA-256 written out from RFC 5869 (an empty salt is
/// HashLen zero bytes) with info "kestrovan-ecies-v1", one 32-byte block.
inline std::optional<Bytes> eciesRecipientKey(EVP_PKEY* recipient, std::span<const std::uint8_t> ephemeralPoint) {
    // The parameters only point at the caller's bytes and are read during the fromdata call; the
    // casts are there because the constructors take non-const pointers. "prime256v1" is OpenSSL's
    // name for P-256, so a recipient key on another curve fails when the peer is set and gives
    // none.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(ephemeralPoint.data()),
                                          ephemeralPoint.size()),
        OSSL_PARAM_construct_end(),
    };
    ossl::PkeyCtx fromData(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!fromData || EVP_PKEY_fromdata_init(fromData.get()) != 1 ||
        EVP_PKEY_fromdata(fromData.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        return std::nullopt;
    }
    ossl::Pkey peer(raw);
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, recipient, nullptr));
    // Goes in as the buffer's capacity and comes back as the bytes written. A P-256 shared secret
    // is the 32-byte x coordinate.
    std::size_t length = 32;
    Bytes secret(32);
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1 || length != 32) {
        return std::nullopt;
    }
    const Bytes salt(32, 0);
    // The extract step: the salt is the HMAC key and the shared secret is the data, not the other
    // way round.
    const Bytes prk = hmacSha256(salt, secret);
    const auto info = bytesOf("kestrovan-ecies-v1");
    Bytes block(info.begin(), info.end());
    // The expand step hashes previous block, info and counter. For the first block there is no
    // previous one and the counter is 1; its 32 bytes are the whole AES-256 key, so no second
    // round is needed.
    block.push_back(0x01);
    return hmacSha256(prk, block);
}

/// RSA-OAEP-SHA-256 (MGF1-SHA-256, empty label) decryption.
inline std::optional<Bytes> rsaUnwrap(EVP_PKEY* recipient, std::span<const std::uint8_t> wrapped) {
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, recipient, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1) {
        return std::nullopt;
    }
    // The first call reports an upper bound for the buffer, the second the true length. The final
    // resize is needed because the unwrapped key is much shorter than the RSA modulus.
    std::size_t length = 0;
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &length, wrapped.data(), wrapped.size()) != 1) return std::nullopt;
    Bytes plain(length);
    if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &length, wrapped.data(), wrapped.size()) != 1) return std::nullopt;
    plain.resize(length);
    return plain;
}

/// The fields of a v2 frame as a recipient reads them.
struct V2Frame {
    std::uint8_t algorithm = 0;
    std::string keyId;
    std::string sessionId;
    Bytes nonce;
    Bytes tag;
    Bytes keyMaterial;
    Bytes ciphertext;
};

/// Splits a decoded v2 frame; none when magic, version or lengths do not fit.
inline std::optional<V2Frame> parseV2(std::span<const std::uint8_t> frame) {
    std::size_t at = 0;
    auto take = [&](std::size_t n) -> std::optional<std::span<const std::uint8_t>> {
        // The position moves only after a successful take, so it never exceeds the frame size and
        // the subtraction can't wrap. Adding n to the position isn't needed for the test.
        if (frame.size() - at < n) return std::nullopt;
        auto part = frame.subspan(at, n);
        at += n;
        return part;
    };
    auto head = take(3);
    if (!head || (*head)[0] != 0xA5 || (*head)[1] != 0x01) return std::nullopt;
    V2Frame out;
    out.algorithm = (*head)[2];
    auto k = take(1);
    if (!k) return std::nullopt;
    // Each identifier is preceded by a single length byte, so it holds 0 to 255 bytes; zero gives
    // an empty string, not a failure.
    auto keyId = take((*k)[0]);
    if (!keyId) return std::nullopt;
    out.keyId = textOf(*keyId);
    auto s = take(1);
    if (!s) return std::nullopt;
    auto sessionId = take((*s)[0]);
    if (!sessionId) return std::nullopt;
    out.sessionId = textOf(*sessionId);
    auto nonce = take(12);
    auto tag = take(16);
    auto m = take(2);
    // Checked together because a failed take leaves the position where it was. With 14 bytes left
    // the nonce takes 12, the tag fails, and the length still reads the last 2; this test rejects
    // that frame before the length is used.
    if (!nonce || !tag || !m) return std::nullopt;
    // Big-endian length: 0x01 0x00 means 256 bytes, the size of a key wrapped with RSA-2048.
    auto material = take(std::size_t((*m)[0]) << 8 | (*m)[1]);
    if (!material) return std::nullopt;
    out.nonce.assign(nonce->begin(), nonce->end());
    out.tag.assign(tag->begin(), tag->end());
    out.keyMaterial.assign(material->begin(), material->end());
    // Has no length of its own: everything after the key material belongs to it, possibly nothing.
    // The fields are copies, so the result doesn't depend on the input buffer.
    out.ciphertext.assign(frame.begin() + std::ptrdiff_t(at), frame.end());
    return out;
}

/// Opens a decoded v2 frame with the recipient's private key; none when anything fails.
inline std::optional<std::string> openV2(const V2Frame& frame, EVP_PKEY* recipient) {
    std::optional<Bytes> aesKey;
    // 1 means the key material is an ephemeral EC point, 0 that it is an RSA-wrapped key. Any
    // other value leaves aesKey empty and ends in none.
    if (frame.algorithm == 1) {
        aesKey = eciesRecipientKey(recipient, frame.keyMaterial);
    } else if (frame.algorithm == 0) {
        aesKey = rsaUnwrap(recipient, frame.keyMaterial);
    }
    if (!aesKey) return std::nullopt;
    auto plain = aesGcmOpen(*aesKey, frame.nonce, frame.ciphertext, frame.tag);
    if (!plain) return std::nullopt;
    return textOf(*plain);
}

}  // namespace kestrovan::testkit
