/*
 * Computes SHA-256 digests through OpenSSL's one-shot call and writes bytes as hexadecimal text;
 * the text overload hashes the same bytes through the span overload.
 */
#include "KestrovanLive/service/Sha256.h"

#include <openssl/evp.h>

namespace kestrovan {

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != sha256Size) {
        return std::nullopt;
    }
    return digest;
}

std::optional<Sha256Digest> sha256(std::string_view text) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string lowerHex(std::span<const std::uint8_t> bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        // High half first: 0xAF gives 10 and 15, so "af", and 0x05 keeps its leading zero as "05".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

}  // namespace kestrovan
