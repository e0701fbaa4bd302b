// Opening v2 and v1 envelopes sealed by hand (what must not open: TamperedEnvelopeTests.cpp).

#include "tools/devserver/lib/Commands.h"
#include "tools/devserver/lib/ReferenceService.h"
#include "tools/devserver/tests/SenderSide.h"
#include "tools/devserver/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kestrovan::devserver::testing {
namespace {

// The result object that goes into each envelope here, as a value for v2 and as JSON text for v1.
// It mixes strings, a number, a nested object and an empty array, so equality after opening shows
// that each of these came through.
const Value payload = {{"type", "liveness"},
                       {"outcome", "live"},
                       {"score", 87},
                       {"selfie_image", {{"image_type", "image_type_2"}}},
                       {"liveliness_images", Value::array()}};

// Gives the sender's view of a server key: id, public half and whether to use ECIES. The session
// id stays empty unless the key came from a session grant.
Recipient recipientOf(const ServiceKey& key, std::string sessionId = "") {
    return {key.keyId(), key.spkiB64(), key.isEc(), std::move(sessionId)};
}

class EnvelopeTest : public ::testing::Test {
protected:
    ReferenceService service;
};

TEST_F(EnvelopeTest, OpensV2ForEachKindOfRecipient) {
    // The grant comes from the same service that opens the envelopes below, because a ring that
    // does not hold the session cannot open what was sealed for it.
    const SessionKeyGrant grant = service.keys().sessionKeyFor("txn-7");
    const struct {
        const char* name;
        Recipient recipient;
        const char* algorithm;
    } cases[] = {
        {"built-in RSA key", recipientOf(*service.keys().rsaKey()), "RSA-OAEP"},
        {"published P-256 key", recipientOf(*service.keys().p256Key()), "ECIES-P256"},
        {"per-transaction key", recipientOf(*grant.key, grant.sessionId), "ECIES-P256"},
    };
    for (const auto& c : cases) {
        const OpenedEnvelope opened = service.openEnvelope(sealV2(payload, c.recipient));
        EXPECT_EQ(opened.version, 2) << c.name;
        EXPECT_EQ(opened.algorithm, c.algorithm) << c.name;
        EXPECT_EQ(opened.keyId, c.recipient.keyId) << c.name;
        EXPECT_EQ(opened.sessionId, c.recipient.sessionId) << c.name;
        EXPECT_EQ(opened.json["result"], payload) << c.name;
        EXPECT_EQ(opened.json["meta"]["sdkVersion"], "ios-2.0.0-beta.69") << c.name;
    }
}

TEST_F(EnvelopeTest, OpensV1ForRsaAndEcies) {
    // Sorted key order makes the text reproducible: the opened JSON is written out again in the
    // same order below and must match this string byte for byte.
    const std::string plaintext = toJson(payload, KeyOrder::sorted);
    for (const bool ecies : {false, true}) {
        const auto& key = ecies ? *service.keys().p256Key() : *service.keys().rsaKey();
        // The added newline checks that an envelope read as a line of text still opens.
        const OpenedEnvelope opened = service.openEnvelope(sealV1(plaintext, key.spkiB64(), "tenant-9", ecies) + "\n");
        EXPECT_EQ(opened.version, 1);
        EXPECT_EQ(opened.algorithm, ecies ? "ECIES-P256" : "RSA-OAEP");
        EXPECT_EQ(opened.tenantId, "tenant-9");
        EXPECT_EQ(opened.plaintext, plaintext);
        EXPECT_EQ(toJson(opened.json, KeyOrder::sorted), plaintext);
    }
}

TEST(KeyFolder, KeepsP256KeysForALaterOpening) {
    TemporaryFolder folder;
    const auto keyDir = folder.path() / "keys";
    std::string envelope;
    std::string publishedKeyId;
    {
        // This ring lives only inside the block. Once it is gone, the next one can know the P-256
        // keys only from the folder.
        KeyRing keys(defaultRsaKeyFile(), keyDir);
        // Equality, not a mask test, so a bit for group or others would fail it.
        EXPECT_EQ(std::filesystem::status(keyDir).permissions(), std::filesystem::perms::owner_all);
        const SessionKeyGrant grant = keys.sessionKeyFor("txn-1");
        envelope = sealV2(payload, recipientOf(*grant.key, grant.sessionId));
        publishedKeyId = keys.p256Key()->keyId();
    }
    const KeyRing later(defaultRsaKeyFile(), keyDir);
    // An equal id shows that the published key was read back and not generated afresh.
    EXPECT_EQ(later.p256Key()->keyId(), publishedKeyId);
    EXPECT_EQ(openEnvelope(envelope, later).json["result"], payload);

    std::ostringstream out;
    std::ostringstream err;
    const auto file = folder.path() / "envelope.txt";
    // The temporary stream closes at the end of this statement, so the command below reads a
    // complete file.
    std::ofstream(file) << envelope << '\n';
    ASSERT_EQ(runDevServerCommand({"open", "--key-dir", keyDir.string(), "--file", file.string()}, out, err), 0)
        << err.str();
    EXPECT_EQ(parseJson(out.str())->at("result"), payload);

    std::ostringstream out2;
    EXPECT_EQ(runDevServerCommand({"open", "--file", file.string()}, out2, err), 1);  // no such session without the folder
    // Exit status 2 marks a wrong command line, as opposed to 1 for an envelope that did not open.
    EXPECT_EQ(runDevServerCommand({"open", "--no-such-option"}, out2, err), 2);
}

TEST(KeyFolder, OpensTheRsaEnvelopeGivenOnTheCommandLine) {
    const ReferenceService service;
    // Sealed to the built-in RSA key, which the command also has, so no --key-dir is needed.
    const std::string envelope = sealV2(payload, recipientOf(*service.keys().rsaKey()));
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runDevServerCommand({"open", "--pretty", envelope}, out, err), 0) << err.str();
    EXPECT_EQ(parseJson(out.str())->at("result"), payload);
    // A line break followed by two spaces can only be indentation, since JSON strings escape line
    // breaks.
    EXPECT_NE(out.str().find("\n  "), std::string::npos);
}

}  // namespace
}  // namespace kestrovan::devserver::testing
