// Opening v2 and v1 envelopes sealed by hand, and what must not open.

#include "tools/devserver/lib/Commands.h"
#include "tools/devserver/lib/DevServerError.h"
#include "tools/devserver/lib/ReferenceService.h"
#include "tools/devserver/tests/SenderSide.h"
#include "tools/devserver/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace kestrovan::devserver::testing {
namespace {

const Value payload = {{"type", "liveness"},
                       {"outcome", "live"},
                       {"score", 87},
                       {"selfie_image", {{"image_type", "image_type_2"}}},
                       {"liveliness_images", Value::array()}};

Recipient recipientOf(const ServiceKey& key, std::string sessionId = "") {
    return {key.keyId(), key.spkiB64(), key.isEc(), std::move(sessionId)};
}

class EnvelopeTest : public ::testing::Test {
protected:
    ReferenceService service;
};

TEST_F(EnvelopeTest, OpensV2ForEachKindOfRecipient) {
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
    const std::string plaintext = toJson(payload, KeyOrder::sorted);
    for (const bool ecies : {false, true}) {
        const auto& key = ecies ? *service.keys().p256Key() : *service.keys().rsaKey();
        const OpenedEnvelope opened = service.openEnvelope(sealV1(plaintext, key.spkiB64(), "tenant-9", ecies) + "\n");
        EXPECT_EQ(opened.version, 1);
        EXPECT_EQ(opened.algorithm, ecies ? "ECIES-P256" : "RSA-OAEP");
        EXPECT_EQ(opened.tenantId, "tenant-9");
        EXPECT_EQ(opened.plaintext, plaintext);
        EXPECT_EQ(toJson(opened.json, KeyOrder::sorted), plaintext);
    }
}

TEST_F(EnvelopeTest, RefusesAlteredOrMisaddressedV2) {
    const Recipient rsa = recipientOf(*service.keys().rsaKey());
    const Recipient ec = recipientOf(*service.keys().p256Key());
    const Bytes good = sealV2Frame(payload, ec);
    const std::size_t tagAt = 4 + ec.keyId.size() + 1 + 12;
    const std::size_t materialAt = tagAt + 16 + 2;

    const std::vector<std::pair<const char*, std::function<Bytes()>>> cases = {
        {"ciphertext bit", [&] { Bytes f = good; f.back() ^= 1; return f; }},
        {"tag bit", [&] { Bytes f = good; f[tagAt] ^= 1; return f; }},
        {"ephemeral point off the curve", [&] { Bytes f = good; f[materialAt + 10] ^= 1; return f; }},
        {"magic", [&] { Bytes f = good; f[0] = 0xA4; return f; }},
        {"version", [&] { Bytes f = good; f[1] = 0x02; return f; }},
        {"algorithm byte 2", [&] { Bytes f = good; f[2] = 2; return f; }},
        {"RSA byte for a P-256 key", [&] { Bytes f = good; f[2] = 0; return f; }},
        {"cut inside the key material", [&] { return Bytes(good.begin(), good.begin() + static_cast<long>(materialAt + 20)); }},
        {"cut inside the header", [&] { return Bytes(good.begin(), good.begin() + 10); }},
        {"unknown key identifier", [&] { Recipient r = ec; r.keyId = "0000000000000000"; return sealV2Frame(payload, r); }},
        {"unknown session", [&] { Recipient r = ec; r.sessionId = "ses_nobody"; return sealV2Frame(payload, r); }},
        {"metadata names another session", [&] { const std::string other = "ses_other"; return sealV2Frame(payload, rsa, &other); }},
    };
    EXPECT_NO_THROW(openEnvelopeV2(good, service.keys()));
    for (const auto& [name, make] : cases) {
        EXPECT_THROW(openEnvelopeV2(make(), service.keys()), DevServerError) << name;
    }
    EXPECT_THROW(service.openEnvelope("not base64!"), DevServerError);
    EXPECT_THROW(service.openEnvelope("  \n"), DevServerError);
}

TEST_F(EnvelopeTest, RefusesBadV1) {
    const auto& rsa = *service.keys().rsaKey();
    const Value good = *parseJson(sealV1("{}", rsa.spkiB64(), "t", false));
    const std::vector<std::pair<const char*, std::function<void(Value&)>>> cases = {
        {"unknown alg", [](Value& e) { e["alg"] = "RSA-OAEP-256"; }},
        {"unknown key", [](Value& e) { e["key_id"] = "ffffffffffffffff"; }},
        {"version", [](Value& e) { e["v"] = 2; }},
        {"iv not base64", [](Value& e) { e["iv"] = "***"; }},
        {"tag missing", [](Value& e) { e.erase("tag"); }},
        {"ECIES alg for an RSA key", [](Value& e) { e["alg"] = "ECIES-P256+A256GCM"; }},
        {"altered ciphertext", [](Value& e) { e["ciphertext"] = base64Encode(std::string_view("xx")); }},
    };
    EXPECT_NO_THROW(service.openEnvelope(good.dump()));
    for (const auto& [name, change] : cases) {
        Value envelope = good;
        change(envelope);
        EXPECT_THROW(service.openEnvelope(envelope.dump()), DevServerError) << name;
    }
}

TEST(KeyFolder, KeepsP256KeysForALaterOpening) {
    TemporaryFolder folder;
    const auto keyDir = folder.path() / "keys";
    std::string envelope;
    std::string publishedKeyId;
    {
        KeyRing keys(defaultRsaKeyFile(), keyDir);
        EXPECT_EQ(std::filesystem::status(keyDir).permissions(), std::filesystem::perms::owner_all);
        const SessionKeyGrant grant = keys.sessionKeyFor("txn-1");
        envelope = sealV2(payload, recipientOf(*grant.key, grant.sessionId));
        publishedKeyId = keys.p256Key()->keyId();
    }
    const KeyRing later(defaultRsaKeyFile(), keyDir);
    EXPECT_EQ(later.p256Key()->keyId(), publishedKeyId);
    EXPECT_EQ(openEnvelope(envelope, later).json["result"], payload);

    std::ostringstream out;
    std::ostringstream err;
    const auto file = folder.path() / "envelope.txt";
    std::ofstream(file) << envelope << '\n';
    ASSERT_EQ(runDevServerCommand({"open", "--key-dir", keyDir.string(), "--file", file.string()}, out, err), 0)
        << err.str();
    EXPECT_EQ(parseJson(out.str())->at("result"), payload);

    std::ostringstream out2;
    EXPECT_EQ(runDevServerCommand({"open", "--file", file.string()}, out2, err), 1);  // no such session without the folder
    EXPECT_EQ(runDevServerCommand({"open", "--no-such-option"}, out2, err), 2);
}

TEST(KeyFolder, OpensTheRsaEnvelopeGivenOnTheCommandLine) {
    const ReferenceService service;
    const std::string envelope = sealV2(payload, recipientOf(*service.keys().rsaKey()));
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runDevServerCommand({"open", "--pretty", envelope}, out, err), 0) << err.str();
    EXPECT_EQ(parseJson(out.str())->at("result"), payload);
    EXPECT_NE(out.str().find("\n  "), std::string::npos);
}

}  // namespace
}  // namespace kestrovan::devserver::testing
