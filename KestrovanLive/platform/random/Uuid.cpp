/*
 * Draws two 64-bit words, overwrites the six fixed bits and prints the 16 bytes as hexadecimal,
 * which leaves 122 random bits.
 */
#include "KestrovanLive/platform/random/Uuid.h"

#include "KestrovanLive/platform/random/RandomSource.h"

#include <array>
#include <cstdint>

namespace kestrovan {

std::string randomUuidText() {
    SystemRandom random;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = random.next64();
        for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Only the top two bits are forced, to 10: 0xFF becomes 0xBF and 0x00 becomes 0x80, so the
    // fourth group starts with 8, 9, A or B.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace kestrovan
