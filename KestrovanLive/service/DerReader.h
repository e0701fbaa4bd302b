#pragma once
// A minimal reader of DER elements (one-byte tags) and the SubjectPublicKeyInfo walk that
// finds the PKCS#1 RSA key inside. Both take untrusted bytes: every read is bounds-checked.

#include "KestrovanLive/platform/value/Base64.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrovan {

/// One DER element: its tag byte and a copy of its value bytes.
struct DerElement {
    std::uint8_t tag = 0;
    Bytes value;
};

/// Reads the element that starts at `pos` in `bytes` and moves `pos` past it.
/// The length may be short form (below 0x80) or long form (0x80 | n, then n big-endian
/// bytes; leading zero bytes are accepted). Gives none, leaving `pos` unchanged, when the
/// tag or length bytes are missing, the length is indefinite (0x80), does not fit in
/// std::size_t, or announces more value bytes than remain.
std::optional<DerElement> readDerElement(std::span<const std::uint8_t> bytes, std::size_t& pos);

/// The PKCS#1 RSAPublicKey bytes inside a DER SubjectPublicKeyInfo: the outer SEQUENCE,
/// its first element a SEQUENCE (the algorithm identifier, not examined), then a
/// BIT STRING whose first byte (unused bits) is 0; the result is the rest of the bit
/// string. Anything else gives none. Bytes after the outer element or after the bit
/// string are ignored.
std::optional<Bytes> spkiToPKCS1(std::span<const std::uint8_t> spki);

}  // namespace kestrovan
