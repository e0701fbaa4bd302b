/*
 * Reads tag-length-value elements from a byte span and uses them to unwrap a public key. The
 * caller holds the position: repeated calls with one position step through siblings, while a new
 * position over an element's value steps inside it.
 */
#include "KestrovanLive/service/DerReader.h"

#include <limits>
#include <utility>

namespace kestrovan {

namespace {

constexpr std::uint8_t tagSequence = 0x30;
constexpr std::uint8_t tagBitString = 0x03;

}  // namespace

std::optional<DerElement> readDerElement(std::span<const std::uint8_t> bytes, std::size_t& pos) {
    // The first test keeps the subtraction from wrapping.
    if (pos > bytes.size() || bytes.size() - pos < 2) return std::nullopt;
    std::size_t at = pos;
    const std::uint8_t tag = bytes[at];
    const std::uint8_t first = bytes[at + 1];
    at += 2;

    std::size_t length = first;
    if (first >= 0x80) {
        const std::size_t count = first & 0x7Fu;
        if (count == 0) return std::nullopt;  // indefinite length
        if (bytes.size() - at < count) return std::nullopt;
        length = 0;
        // Example: 82 01 0A has count 2, so the length goes from 0 to 1 to 0x010A = 266.
        for (std::size_t i = 0; i < count; ++i) {
            // Tested before the shift, which would otherwise drop the top byte and yield a small,
            // wrong length.
            if (length > (std::numeric_limits<std::size_t>::max() >> 8)) return std::nullopt;
            length = (length << 8) | bytes[at + i];
        }
        at += count;
    }
    if (bytes.size() - at < length) return std::nullopt;

    const auto value = bytes.subspan(at, length);
    // The position is written only here, after the last check, which keeps it unchanged on
    // failure.
    pos = at + length;
    return DerElement{tag, Bytes(value.begin(), value.end())};
}

std::optional<Bytes> spkiToPKCS1(std::span<const std::uint8_t> spki) {
    std::size_t pos = 0;
    const auto outer = readDerElement(spki, pos);
    if (!outer || outer->tag != tagSequence) return std::nullopt;

    std::size_t inner = 0;
    const auto algorithm = readDerElement(outer->value, inner);
    if (!algorithm || algorithm->tag != tagSequence) return std::nullopt;
    auto bitString = readDerElement(outer->value, inner);
    if (!bitString || bitString->tag != tagBitString) return std::nullopt;
    if (bitString->value.empty() || bitString->value.front() != 0) return std::nullopt;

    bitString->value.erase(bitString->value.begin());
    return std::move(bitString->value);
}

}  // namespace kestrovan
