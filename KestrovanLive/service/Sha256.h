#pragma once
// SHA-256 digests and their lower-case hexadecimal text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrovan {

inline constexpr std::size_t sha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, sha256Size>;

/// SHA-256 of `bytes`; none only when OpenSSL fails (out of memory).
std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes);
/// SHA-256 of the bytes of `text`.
std::optional<Sha256Digest> sha256(std::string_view text);

/// Two lower-case hexadecimal digits per byte.
std::string lowerHex(std::span<const std::uint8_t> bytes);

}  // namespace kestrovan
