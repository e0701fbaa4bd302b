/*
 * Checks two values derived from a key's base64 text: its fingerprint and the name of its key
 * exchange. The tests run tables of good and malformed texts and compare the kit's own keys. Both
 * functions also answer for text that does not decode, but differently: the fingerprint is then an
 * empty string, while the key exchange falls back to RSA.
 */
#include "KestrovanLive/service/ResolvedEncKey.h"

#include "CryptoTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrovan {
namespace {

// The digest is taken over the decoded bytes, not over the text. Empty text is valid base64 for no
// bytes, so it still has a fingerprint; an empty result marks text that did not decode.
TEST(KeyFingerprint, FirstEightDigestBytesInLowerHex) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"AAAA", "709e80c88487a241"},  // three zero bytes
        {"", "e3b0c44298fc1c14"},      // no bytes
        {"AAA", ""},                   // not a multiple of four
        {"AA AA", ""},                 // white space
        {"AAAA\n", ""},
        {"-_-_", ""},                  // URL-safe alphabet
        {"AB==", ""},                  // non-zero unused bits
    };
    for (const auto& c : cases) EXPECT_EQ(keyFingerprint(c.text), c.expected) << '"' << c.text << '"';
}

TEST(KeyFingerprint, CoversTheWholeKey) {
    const std::string fp = keyFingerprint(testkit::rsa4096().spkiB64);
    EXPECT_EQ(fp.size(), 16u);
    EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(fp, keyFingerprint(testkit::rsa2048().spkiB64));
}

// Text that holds no key at all still yields the RSA name, so this result alone does not show that
// a key is usable.
TEST(KeyExchangeFor, OnlyAP256KeyIsEcies) {
    Bytes trailing = testkit::p256().spki;
    trailing.push_back(0x00);
    Bytes badPoint = testkit::p256().spki;
    badPoint.back() ^= 0x01;  // last byte of Y: the point leaves the curve
    struct Case {
        std::string name;
        std::string text;
        std::string_view expected;
    };
    const std::vector<Case> cases = {
        {"P-256", testkit::p256().spkiB64, keyExchangeEcies},
        {"RSA-2048", testkit::rsa2048().spkiB64, keyExchangeRsa},
        {"RSA-4096", testkit::rsa4096().spkiB64, keyExchangeRsa},
        {"P-384", testkit::p384().spkiB64, keyExchangeRsa},
        {"Ed25519", testkit::ed25519().spkiB64, keyExchangeRsa},
        {"P-256 with a trailing byte", base64Encode(trailing), keyExchangeRsa},
        {"P-256 point off the curve", base64Encode(badPoint), keyExchangeRsa},
        {"bytes that are no key", base64Encode(std::string_view("hello world!")), keyExchangeRsa},
        {"empty", "", keyExchangeRsa},
        {"not base64", "not base64!", keyExchangeRsa},
    };
    for (const auto& c : cases) EXPECT_EQ(keyExchangeFor(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace kestrovan
