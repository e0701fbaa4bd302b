#pragma once
// The cryptographic primitives of the recipient side, on OpenSSL 3 EVP: digests, random
// identifiers, key files, ECDH on P-256, HKDF, AES-256-GCM opening, RSA-OAEP unwrapping
// and ECDSA verification. Operations that cannot go on throw DevServerError.

#include "KestrovanLive/platform/value/Base64.h"
#include "tools/devserver/lib/OpenSslHandles.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kestrovan::devserver {

using ByteView = std::span<const std::uint8_t>;

/// The bytes of a text, without copying.
ByteView bytesOf(std::string_view text);

/// SHA-256 digest (32 bytes).
Bytes sha256(ByteView data);

/// Lower-case hexadecimal, two digits per byte.
std::string hexLower(ByteView data);

/// Bytes from the system's secure random generator.
Bytes randomBytes(std::size_t count);

/// A random identifier: prefix followed by 32 lower-case hexadecimal digits (128 bits).
std::string randomId(std::string_view prefix);

/// Key identifier of a public key: the first 8 bytes of SHA-256 over its DER
/// SubjectPublicKeyInfo, as 16 lower-case hexadecimal digits.
std::string keyFingerprint(ByteView spkiDer);

/// DER SubjectPublicKeyInfo of a key's public half.
Bytes spkiDer(const EVP_PKEY& key);

/// Parses a DER SubjectPublicKeyInfo (no trailing bytes allowed).
PkeyPtr parseSpki(ByteView der);

/// Reads a private key from an unencrypted PEM file (PKCS#8 or traditional form).
PkeyPtr loadPrivateKeyPem(const std::filesystem::path& file);

/// Writes a private key as unencrypted PKCS#8 PEM, readable by the owner only (0600).
void savePrivateKeyPem(const EVP_PKEY& key, const std::filesystem::path& file);

/// The public half of a key as SPKI PEM text ("BEGIN PUBLIC KEY").
std::string publicKeyPem(const EVP_PKEY& key);

/// A new P-256 key pair.
PkeyPtr generateP256Key();

/// Whether the key is an EC key on P-256 (secp256r1).
bool isP256(const EVP_PKEY& key);

/// Whether the key is an RSA key.
bool isRsa(const EVP_PKEY& key);

/// Size of the key in bits (the modulus for RSA).
int keyBits(const EVP_PKEY& key);

/// ECDH on P-256 of our private key with a peer public point in uncompressed X9.63 form
/// (0x04, X, Y); returns the 32-byte x-coordinate. A point off the curve is refused.
Bytes ecdhP256(const EVP_PKEY& privateKey, ByteView peerPoint);

/// HKDF with SHA-256 (RFC 5869).
Bytes hkdfSha256(ByteView secret, ByteView salt, ByteView info, std::size_t length);

/// Opens AES-256-GCM (no additional data); throws when the tag does not verify.
Bytes aes256GcmOpen(ByteView key, ByteView nonce, ByteView ciphertext, ByteView tag);

/// RSA-OAEP decryption with SHA-256 and MGF1-SHA-256, empty label.
Bytes rsaOaepSha256Decrypt(const EVP_PKEY& privateKey, ByteView ciphertext);

/// Verifies a DER-encoded ECDSA signature over message with SHA-256.
bool ecdsaSha256Verify(const EVP_PKEY& publicKey, ByteView message, ByteView derSignature);

}  // namespace kestrovan::devserver
