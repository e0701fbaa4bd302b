/*
 * Feeds the DER element reader raw byte strings and checks how the PKCS#1 RSA key is taken out of
 * an SPKI, the encoding that wraps a public key with its algorithm. The reader is checked for tag,
 * value and the position it leaves behind, the latter on failure too. The extraction gets the SPKI
 * of a real key as well as variants rebuilt from its parts with chosen tags and lengths. The parts
 * come from the reader itself, so an error there can also break the extraction tests. Two tests go
 * on to rsaWrapKey, to see what the extraction's tolerance means for wrapping.
 */
#include "KestrovanLive/service/DerReader.h"

#include "CryptoTestKit.h"
#include "KestrovanLive/service/KeyTransport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using testkit::rsa2048;

struct ReadCase {
    std::string name;
    Bytes input;
    std::size_t start;
    std::optional<DerElement> expected;  // none: the read fails
    // Left at 0 in the failing rows, where the position is compared with start instead.
    std::size_t endPos;                  // position after a successful read
};

TEST(DerReader, ReadsOneElementOrRejectsIt) {
    const Bytes five{1, 2, 3, 4, 5};
    std::vector<ReadCase> cases = {
        {"short form", {0x04, 0x05, 1, 2, 3, 4, 5}, 0, DerElement{0x04, five}, 7},
        {"empty value", {0x05, 0x00}, 0, DerElement{0x05, {}}, 2},
        {"non-minimal long form 0x81", {0x04, 0x81, 0x05, 1, 2, 3, 4, 5}, 0, DerElement{0x04, five}, 8},
        {"long form with leading zeros", {0x04, 0x83, 0x00, 0x00, 0x05, 1, 2, 3, 4, 5}, 0, DerElement{0x04, five}, 10},
        {"eight length bytes", {0x04, 0x88, 0, 0, 0, 0, 0, 0, 0, 0x05, 1, 2, 3, 4, 5}, 0, DerElement{0x04, five}, 15},
        {"reads from an offset, trailing bytes stay", {0xFF, 0x02, 0x01, 0xAA, 0x00, 0x09}, 1,
         DerElement{0x02, {0xAA}}, 4},
        {"no bytes", {}, 0, std::nullopt, 0},
        {"tag without length", {0x30}, 0, std::nullopt, 0},
        {"start at the end", {0x30, 0x00}, 2, std::nullopt, 0},
        {"start past the end", {0x30, 0x00}, 5, std::nullopt, 0},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}, 0, std::nullopt, 0},
        {"value shorter than announced", {0x04, 0x05, 1, 2, 3, 4}, 0, std::nullopt, 0},
        {"long-form length bytes missing", {0x04, 0x82, 0x01}, 0, std::nullopt, 0},
        {"long form beyond the data", {0x04, 0x82, 0x01, 0x00, 1, 2}, 0, std::nullopt, 0},
        {"length of 2^64 - 1", {0x04, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}, 0, std::nullopt, 0},
        {"length that does not fit in 64 bits", {0x04, 0x89, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, std::nullopt, 0},
        {"127 zero length bytes", [] {
             // 0xFF is 0x80 | 127, so 127 length bytes follow. They are all zero, which makes the
             // length 0 and ends the element at 2 + 127 = 129.
             Bytes b(2 + 127, 0x00);
             b[1] = 0xFF;
             return b;
         }(), 0, DerElement{0x00, {}}, 129},
        {"127 length bytes, the first 0x01", [] {
             Bytes b(2 + 127, 0x00);
             b[1] = 0xFF;
             // Length bytes run from the most significant down, so a 1 in the first of 127 weighs
             // 2^(8 * 126) and cannot fit in 64 bits.
             b[2] = 0x01;
             return b;
         }(), 0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t pos = c.start;
        const auto element = readDerElement(c.input, pos);
        // An ASSERT, because the comparisons below dereference both optionals and need them to
        // agree on whether there is an element.
        ASSERT_EQ(element.has_value(), c.expected.has_value());
        if (element) {
            EXPECT_EQ(element->tag, c.expected->tag);
            EXPECT_EQ(element->value, c.expected->value);
            EXPECT_EQ(pos, c.endPos);
        } else {
            EXPECT_EQ(pos, c.start) << "a failed read must not move the position";
        }
    }
}

TEST(DerReader, ReadsConsecutiveElements) {
    const Bytes input{0x02, 0x01, 0x07, 0x04, 0x81, 0x02, 0xAB, 0xCD, 0x05, 0x00};
    // Shared by all the reads: it goes from 0 to 3, 8 and 10. The read at 10 finds no bytes and
    // gives none, which ends the loop and leaves the position at the end.
    std::size_t pos = 0;
    std::vector<std::uint8_t> tags;
    while (auto element = readDerElement(input, pos)) tags.push_back(element->tag);
    EXPECT_EQ(tags, (std::vector<std::uint8_t>{0x02, 0x04, 0x05}));
    EXPECT_EQ(pos, input.size());
}

// PKCS#1 RSAPublicKey as OpenSSL writes it, to compare the walk against.
Bytes pkcs1Of(EVP_PKEY* key) {
    // With a null output i2d_PublicKey writes nothing and returns the encoded length, which sizes
    // the buffer for the second call.
    const int length = i2d_PublicKey(key, nullptr);
    Bytes der(static_cast<std::size_t>(length));
    // i2d_PublicKey moves the pointer it is given past what it wrote, so it gets a separate
    // variable.
    unsigned char* cursor = der.data();
    i2d_PublicKey(key, &cursor);
    return der;
}

// Writes a DER length in `width` bytes of long form (non-minimal on purpose).
Bytes element(std::uint8_t tag, const Bytes& value, std::size_t width) {
    // Long form: the high bit is set and the low bits count the length bytes, so width 2 gives
    // 0x82. Width has to be 1 to 8, since 0 would give 0x80, the indefinite form, and more than 8
    // would shift a 64-bit size too far.
    Bytes out{tag, static_cast<std::uint8_t>(0x80 | width)};
    // Most significant byte first: a size of 271 in two bytes is 0x01, 0x0F. High bytes that do
    // not fit in width are lost, so width 1 holds at most 255.
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value.size() >> (8 * i)));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The outer SEQUENCE's two parts of a real SPKI.
struct SpkiParts {
    DerElement algorithm;
    DerElement bitString;
};

// Reads the outer element, then its first two children with a second position that counts from the
// start of the outer value. The optionals are dereferenced unchecked, so the input has to be a
// well-formed SPKI.
SpkiParts partsOf(const Bytes& spki) {
    std::size_t pos = 0;
    const auto outer = readDerElement(spki, pos);
    std::size_t inner = 0;
    auto algorithm = readDerElement(outer->value, inner);
    auto bitString = readDerElement(outer->value, inner);
    return {*algorithm, *bitString};
}

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(SpkiToPKCS1, ExtractsTheRsaKeyOpenSslWrote) {
    const auto& key = rsa2048();
    const auto pkcs1 = spkiToPKCS1(key.spki);
    ASSERT_TRUE(pkcs1);
    EXPECT_EQ(*pkcs1, pkcs1Of(key.pair.get()));
}

TEST(SpkiToPKCS1, FailsOnEveryTruncation) {
    const Bytes& spki = rsa2048().spki;
    // Stops one byte short of the whole. Once the outer header is complete, its length still
    // announces the full value, so each shorter prefix has too few bytes.
    for (std::size_t length = 0; length < spki.size(); ++length) {
        EXPECT_FALSE(spkiToPKCS1(std::span(spki).first(length))) << "truncated to " << length;
    }
}

TEST(SpkiToPKCS1, StructuralCases) {
    const Bytes& spki = rsa2048().spki;
    const Bytes pkcs1 = pkcs1Of(rsa2048().pair.get());
    const auto parts = partsOf(spki);
    const Bytes algorithm = element(0x30, parts.algorithm.value, 1);
    // Two length bytes, because the modulus of a 2048-bit key alone takes 256 bytes, one more than
    // a single length byte can express.
    const Bytes bitString = element(0x03, parts.bitString.value, 2);
    Bytes nonZeroUnused = parts.bitString.value;
    // The first byte of a BIT STRING's value counts the unused bits at its end. A key is made of
    // whole bytes, so the count has to be 0.
    nonZeroUnused[0] = 0x01;

    struct Case {
        std::string name;
        Bytes input;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"non-minimal lengths everywhere", element(0x30, concat(algorithm, bitString), 4), true},
        {"bytes after the outer element", concat(spki, Bytes{0xDE, 0xAD}), true},
        {"bytes after the bit string", element(0x30, concat(concat(algorithm, bitString), Bytes{0x05, 0x00}), 2),
         true},
        {"outer tag not SEQUENCE", [&] {
             Bytes b = spki;
             b[0] = 0x31;
             return b;
         }(), false},
        {"algorithm not SEQUENCE", element(0x30, concat(element(0x06, parts.algorithm.value, 1), bitString), 2),
         false},
        {"key not BIT STRING", element(0x30, concat(algorithm, element(0x04, parts.bitString.value, 2)), 2), false},
        {"unused-bits byte not zero", element(0x30, concat(algorithm, element(0x03, nonZeroUnused, 2)), 2), false},
        {"empty bit string", element(0x30, concat(algorithm, Bytes{0x03, 0x00}), 1), false},
        {"no bit string", element(0x30, algorithm, 1), false},
        {"empty outer sequence", Bytes{0x30, 0x00}, false},
        {"outer length announces more than there is", [&] {
             Bytes b = spki;
             b[3] = static_cast<std::uint8_t>(b[3] + 1);  // 0x30 0x82 hi lo: bump the low length byte
             return b;
         }(), false},
        {"inner length runs past the outer value", element(0x30, concat(algorithm, Bytes{0x03, 0x05, 0x00, 0x01}), 1),
         false},
        {"indefinite outer length", concat(Bytes{0x30, 0x80}, concat(algorithm, bitString)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = spkiToPKCS1(c.input);
        ASSERT_EQ(result.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*result, pkcs1);
        }
    }
}

TEST(SpkiToPKCS1, NonMinimalLengthsStillWrapToTheKey) {
    const auto parts = partsOf(rsa2048().spki);
    const Bytes relaxed =
        element(0x30, concat(element(0x30, parts.algorithm.value, 3), element(0x03, parts.bitString.value, 4)), 4);
    const Bytes aesKey(32, 0x5A);
    const auto wrapped = rsaWrapKey(aesKey, relaxed);
    ASSERT_TRUE(wrapped);
    // Unwrapping with the private half of the pair shows that the key read from the relaxed
    // encoding is the right one, not merely one that parses.
    EXPECT_EQ(testkit::rsaUnwrap(rsa2048().pair.get(), *wrapped), aesKey);
}

TEST(SpkiToPKCS1, AnEcKeyIsNoRsaKey) {
    // The walk itself does not look at the algorithm: it returns the EC point...
    const auto inner = spkiToPKCS1(testkit::p256().spki);
    ASSERT_TRUE(inner);
    // An uncompressed P-256 point is one prefix byte and two coordinates of 32 bytes: 1 + 32 + 32
    // = 65.
    EXPECT_EQ(inner->size(), 65u);
    // ...which does not parse as an RSA key, so no key is wrapped.
    EXPECT_FALSE(rsaWrapKey(Bytes(32, 1), testkit::p256().spki));
}

}  // namespace
}  // namespace kestrovan
