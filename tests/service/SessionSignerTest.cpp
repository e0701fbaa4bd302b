/*
 * Checks signed session records from the verifier's side. A test signs a nonce, frames and a time,
 * rebuilds the message on its own from the same inputs, and lets OpenSSL check the record's
 * signature under the public key in that record. The message is the nonce, the sorted frame
 * digests and the signing time, joined by bars. Further tests compare against a literal message,
 * change one part at a time, and mix the records of two signers.
 */
#include "KestrovanLive/service/SessionSigner.h"

#include "CryptoTestKit.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

// Gives 64 lower-case hex digits. The text's size is passed along, so a NUL inside it is hashed
// like any other byte.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        // The high four bits go first: byte 0x3e becomes "3e".
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// The message a verifier rebuilds from what was sent.
std::string expectedMessage(const std::string& nonce, std::vector<std::string> frames, std::int64_t signedAt) {
    std::vector<std::string> digests;
    for (const auto& frame : frames) digests.push_back(sha256Hex(frame));
    // Sorting makes the message independent of the order of the frames. Duplicates stay, so a
    // frame given twice contributes its digest twice.
    std::sort(digests.begin(), digests.end());
    std::string joined;
    // The comma goes in front of a digest unless it is the first. Without frames the middle part
    // is empty and the message reads "nonce||time".
    for (const auto& d : digests) joined += (joined.empty() ? "" : ",") + d;
    return nonce + "|" + joined + "|" + std::to_string(signedAt);
}

// Checks `record["signature"]` against `record["public_key"]` over `message` with ECDSA
// P-256 / SHA-256, the way the service does.
bool verifies(const Value& record, const std::string& message) {
    const auto spki = base64Decode(record.at("public_key").get<std::string>());
    const auto signature = base64Decode(record.at("signature").get<std::string>());
    if (!spki || !signature || signature->empty()) return false;
    // d2i_PUBKEY moves the pointer it is given past the bytes it read, so it gets a variable of
    // its own.
    const unsigned char* cursor = spki->data();
    ossl::Pkey key(d2i_PUBKEY(nullptr, &cursor, long(spki->size())));
    if (!key || !EVP_PKEY_is_a(key.get(), "EC")) return false;
    char group[32] = {};
    std::size_t groupLength = 0;
    // A key on another curve could verify its own signature just as well, so the curve is checked
    // by name; prime256v1 is OpenSSL's name for P-256.
    if (EVP_PKEY_get_utf8_string_param(key.get(), "group", group, sizeof group, &groupLength) != 1 ||
        std::string(group) != "prime256v1") {
        return false;
    }
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1) return false;
    // For an EC key OpenSSL expects the signature in DER form, not as raw r and s. Comparing with
    // 1 turns both a mismatch and a malformed signature into false.
    return EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

TEST(SessionSigner, RecordVerifiesOverTheRebuiltMessage) {
    const std::string frameA = "/9j/4AAQSkZJRgABAQ==";
    const std::string frameB = "/9j/4AAQSkZJRgABAg==";
    struct Case {
        std::string name;
        std::string nonce;
        std::vector<std::string> frames;
        std::int64_t signedAt;
    };
    const std::vector<Case> cases = {
        {"no frames", "nonce-1", {}, 1718000000123},
        {"one frame", "nonce-2", {frameA}, 1718000000123},
        {"several frames", "8c1e0c7e-4a55-4b7a-9d2e-2f1f0e3b9a10", {frameB, frameA, "x"}, 1718000000999},
        {"a repeated frame", "n", {frameA, frameA}, 0},
        {"a negative signing time", "n", {frameA}, -42},
        {"a nonce that is not ASCII", "n\xC3\xA9", {frameA}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value record = SessionSigner().sign(c.nonce, c.frames, c.signedAt);
        EXPECT_EQ(record.at("alg"), "ES256");
        EXPECT_EQ(record.at("nonce"), c.nonce);
        // ASSERT leaves the test function, so a failure here also skips the cases that follow.
        ASSERT_TRUE(record.at("signed_at").is_number_integer());
        EXPECT_EQ(record.at("signed_at").get<std::int64_t>(), c.signedAt);
        EXPECT_TRUE(verifies(record, expectedMessage(c.nonce, c.frames, c.signedAt)));
    }
}

TEST(SessionSigner, MessageIsExactlyAsWritten) {
    // Spelled out, so that a shared mistake in the two message builders cannot pass.
    EXPECT_TRUE(verifies(SessionSigner().sign("abc", {}, -5), "abc||-5"));
    // Order follows the digests, not the texts: "b" hashes to 3e23... and "a" to ca97..., so both
    // copies of "b" come before "a".
    const std::vector<std::string> frames = {"b", "a", "b"};
    const std::string expected =
        "N|3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d,"
        "3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d,"
        "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb|12";
    EXPECT_TRUE(verifies(SessionSigner().sign("N", frames, 12), expected));
}

TEST(SessionSigner, SignatureBindsEveryPart) {
    const std::vector<std::string> frames = {"frame-one", "frame-two"};
    const Value record = SessionSigner().sign("nonce", frames, 1000);
    // The unchanged message must verify first, otherwise the refusals below would prove nothing.
    ASSERT_TRUE(verifies(record, expectedMessage("nonce", frames, 1000)));
    // Swapped frames still verify because their digests are sorted; a trailing space, a missing
    // frame, one millisecond or one capital letter does not.
    EXPECT_TRUE(verifies(record, expectedMessage("nonce", {"frame-two", "frame-one"}, 1000)));
    EXPECT_FALSE(verifies(record, expectedMessage("nonce", {"frame-one", "frame-two "}, 1000)));
    EXPECT_FALSE(verifies(record, expectedMessage("nonce", {"frame-one"}, 1000)));
    EXPECT_FALSE(verifies(record, expectedMessage("nonce", frames, 1001)));
    EXPECT_FALSE(verifies(record, expectedMessage("Nonce", frames, 1000)));
}

TEST(SessionSigner, EachSignerHasItsOwnKey) {
    const Value a = SessionSigner().sign("n", {}, 1);
    const Value b = SessionSigner().sign("n", {}, 1);
    EXPECT_NE(a.at("public_key"), b.at("public_key"));
    // Both signers signed the same message, "n||1", so the key is the one thing that can make this
    // check fail.
    EXPECT_FALSE(verifies({{"public_key", a.at("public_key")}, {"signature", b.at("signature")}}, "n||1"));
}

}  // namespace
}  // namespace kestrovan
