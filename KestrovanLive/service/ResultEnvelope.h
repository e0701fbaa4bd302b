#pragma once
// The two sealed forms of a session result: the v2 binary frame (base64) sealed to a
// `ResolvedEncKey`, and the v1 JSON envelope for a tenant's key. Both use AES-256-GCM
// under a fresh key carried by ECIES-P256 or RSA-OAEP-SHA-256 (KeyTransport.h).
//
// v2 frame (offsets in bytes; K, S, M = lengths of key identifier, session identifier,
// key material):
//   0 magic 0xA5 | 1 version 0x01 | 2 algorithm (1 ECIES, 0 RSA-OAEP) | 3 K | 4 key id
//   4+K S | 5+K session id | 5+K+S nonce (12) | 17+K+S tag (16) | 33+K+S M (2, big-endian)
//   35+K+S key material (ECIES: 65-byte ephemeral key; RSA: OAEP ciphertext) | ciphertext
// The plaintext is {"meta": {...}, "result": <payload>}; only the ciphertext is authenticated.

#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/service/ResolvedEncKey.h"
#include "KestrovanLive/service/SealingKey.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrovan {

inline constexpr std::uint8_t envelopeV2Magic = 0xA5;
inline constexpr std::uint8_t envelopeV2Version = 0x01;
inline constexpr std::uint8_t envelopeV2AlgorithmRsa = 0;
inline constexpr std::uint8_t envelopeV2AlgorithmEcies = 1;
/// The metadata's "version".
inline constexpr std::string_view envelopeV2MetaVersion = "2.0";
/// Longest key identifier and session identifier in a v2 frame, in bytes.
inline constexpr std::size_t envelopeV2MaxIdSize = 255;
/// Longest key material in a v2 frame, in bytes.
inline constexpr std::size_t envelopeV2MaxKeyMaterialSize = 65535;

/// Seals the result payload (a JSON text) to `key` as a v2 envelope; returns its base64
/// text. The plaintext is the compact JSON {"meta": {"version", "sessionId" (the key's),
/// "transactionId", "sdkVersion", "nonce" (base64 of 12 random bytes), "timestamp"
/// (milliseconds since 1970)}, "result": the parsed payload}. ECIES when `key.keyExchange`
/// begins with "ECIES" in any case, RSA-OAEP for every other text. None, with no partial
/// output, when the key is not base64 or not a key of that kind, the payload is not JSON,
/// an identifier is longer than 255 bytes, or any cryptographic step fails.
std::optional<std::string> sealResultV2(std::string_view payloadJson, const ResolvedEncKey& key,
                                        std::string_view sdkVersion, std::string_view transactionId);

/// The same for a payload already at hand as a value (written compactly, its maps in the
/// order they were built) and a key decoded before: only the sealing is done here. None
/// when the key did not decode or parse, an identifier is longer than 255 bytes, or any
/// cryptographic step fails.
std::optional<std::string> sealResultV2(const Value& payload, const SealingKey& key, std::string_view sdkVersion,
                                        std::string_view transactionId);

/// Seals `plaintext` as a v1 envelope: compact JSON with sorted keys, "v": 1, "tenant_id",
/// "key_id" (`keyFingerprint` of the key), "alg", "iv", "ciphertext", "tag", and "enc_key"
/// (RSA) or "epk" (ECIES), binary fields in base64. `algorithm` is "RSA-OAEP-256" or
/// "ECIES-P256" in any case; any other name, a key that is not base64 or not of that kind,
/// or a failing step gives none.
std::optional<std::string> sealResultV1(std::span<const std::uint8_t> plaintext, std::string_view tenantId,
                                        std::string_view publicKeyB64, std::string_view algorithm);

}  // namespace kestrovan
