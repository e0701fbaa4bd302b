#pragma once
// Bytes from the operating system's cryptographically secure generator (OpenSSL RAND_bytes).

#include "KestrovanLive/platform/value/Base64.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrovan {

/// Fills `out` with secure random bytes; false when the generator fails (then `out` must
/// not be used).
[[nodiscard]] bool fillSecureRandom(std::span<std::uint8_t> out);

/// `count` secure random bytes, or none when the generator fails.
std::optional<Bytes> secureRandomBytes(std::size_t count);

}  // namespace kestrovan
