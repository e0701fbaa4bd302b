#pragma once
// AES-256-GCM sealing with a fresh random nonce, as used by the result envelopes.

#include "KestrovanLive/platform/value/Base64.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrovan {

/// AES-256-GCM parameters of the envelopes.
inline constexpr std::size_t aesKeySize = 32;
inline constexpr std::size_t aesGcmNonceSize = 12;
inline constexpr std::size_t aesGcmTagSize = 16;

/// A sealed AES-GCM box: the nonce, the ciphertext (as long as the plaintext) and the tag.
struct AesGcmBox {
    Bytes nonce;
    Bytes ciphertext;
    Bytes tag;
};

/// Seals `plaintext` under the 32-byte `key` with a random 12-byte nonce, a 16-byte tag
/// and no additional authenticated data. None when the key is not 32 bytes or OpenSSL
/// (or the random generator) fails.
std::optional<AesGcmBox> aesGcmSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext);

}  // namespace kestrovan
