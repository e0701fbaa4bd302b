#include "KestrovanLive/platform/value/Base64.h"

#include <array>

namespace kestrovan {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = makeDecodeTable();

// The 6-bit value of a symbol already shifted to its place in a 24-bit quantum, one table per
// place; a character outside the alphabet sets bit 31, which no valid quantum has.
constexpr std::uint32_t kBadSymbol = 0x80000000u;

constexpr std::array<std::uint32_t, 256> makeShiftedTable(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c) {
        table[c] = kDecode[c] == kInvalid ? kBadSymbol : std::uint32_t{kDecode[c]} << shift;
    }
    return table;
}
constexpr auto kDecode18 = makeShiftedTable(18);
constexpr auto kDecode12 = makeShiftedTable(12);
constexpr auto kDecode6 = makeShiftedTable(6);
constexpr auto kDecode0 = makeShiftedTable(0);

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {  // the '=' padding is already in place
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;

    Bytes out(text.size() / 4 * 3 - padding);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* o = out.data();
    // Every quantum but a padded last one; a bad symbol anywhere is seen once at the end.
    const std::size_t whole = (text.size() - (padding > 0 ? 4 : 0)) / 4;
    std::uint32_t seen = 0;
    for (std::size_t q = 0; q < whole; ++q, in += 4, o += 3) {
        const std::uint32_t v = kDecode18[in[0]] | kDecode12[in[1]] | kDecode6[in[2]] | kDecode0[in[3]];
        seen |= v;
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
    }
    if (padding == 2) {  // 2 symbols: 12 bits, one byte; the low 4 bits must be zero
        const std::uint32_t v = kDecode18[in[0]] | kDecode12[in[1]];
        if ((v & 0x0000ffff) != 0) seen |= kBadSymbol;
        seen |= v;
        o[0] = static_cast<std::uint8_t>(v >> 16);
    } else if (padding == 1) {  // 3 symbols: 18 bits, two bytes; the low 2 bits must be zero
        const std::uint32_t v = kDecode18[in[0]] | kDecode12[in[1]] | kDecode6[in[2]];
        if ((v & 0x000000ff) != 0) seen |= kBadSymbol;
        seen |= v;
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
    }
    if ((seen & kBadSymbol) != 0) return std::nullopt;
    return out;
}

}  // namespace kestrovan
