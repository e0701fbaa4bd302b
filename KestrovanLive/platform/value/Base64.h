#pragma once
// Standard base64 (RFC 4648, alphabet A-Z a-z 0-9 + /, "=" padding).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

using Bytes = std::vector<std::uint8_t>;

/// Encodes bytes as one line of standard base64 with padding (no line breaks).
std::string base64Encode(std::span<const std::uint8_t> bytes);
inline std::string base64Encode(std::string_view bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

/// Strict decoding: the length must be a multiple of 4, every character must be in the
/// alphabet, "=" may only pad the last quantum (at most two), and the unused bits of the
/// last symbol must be zero. Anything else (including white space) gives no value.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace kestrovan
