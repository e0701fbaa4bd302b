// Sealed here, opened by the reference service with its private keys.

#include "KestrovanLive/service/BuiltinKey.h"
#include "KestrovanLive/service/CommonHeaders.h"
#include "KestrovanLive/service/KeyResolution.h"
#include "KestrovanLive/service/ResultEnvelope.h"
#include "KestrovanLive/service/SessionSigner.h"
#include "ServiceTestSupport.h"
#include "tools/devserver/lib/SessionSignature.h"

namespace kestrovan::test {
namespace {

class EnvelopeRoundTripTest : public ServiceTest {
protected:
    // Makes a new, empty store on each call, so nothing kept by one fetch can answer the next.
    KeyResolutionContext context() const {
        KeyResolutionContext c;
        c.store = std::make_shared<MemoryKeyValueStore>();
        return c;
    }

    const std::string payload = R"({"type":"liveness","outcome":"live","score":0.92,"liveliness_images":["AAAA"]})";
};

TEST_F(EnvelopeRoundTripTest, V2ToEveryKindOfRecipientOpensAtTheService) {
    const auto sessionKey = runOn(loop, fetchSessionKey(server.baseUrl(), context()));
    // The second row below needs a published P-256 key. The RSA row does not depend on this
    // setting, as it takes the built-in key.
    server.setPublicKeyKind(devserver::PublicKeyKind::p256);
    const auto publishedP256 = runOn(loop, fetchPublicKey(server.baseUrl() + "/v1/sdk/public-key", true, context()));
    ASSERT_TRUE(sessionKey);
    ASSERT_TRUE(publishedP256);
    // The service has to hold the pair that the built-in key belongs to, or it could not open the
    // third row's envelope.
    EXPECT_EQ(builtinEncKey().keyId, server.service().keys().rsaKey()->keyId());

    struct Case {
        std::string name;
        ResolvedEncKey key;
        std::string algorithm;
    };
    const std::vector<Case> cases = {
        {"per-transaction P-256", *sessionKey, "ECIES-P256"},
        {"published P-256", *publishedP256, "ECIES-P256"},
        {"built-in RSA-4096", builtinEncKey(), "RSA-OAEP"},
    };
    for (const auto& c : cases) {
        const auto envelope = sealResultV2(payload, c.key, libraryVersion, "txn-42");
        ASSERT_TRUE(envelope) << c.name;
        const devserver::OpenedEnvelope opened = server.openEnvelope(*envelope);
        EXPECT_EQ(opened.version, 2) << c.name;
        EXPECT_EQ(opened.algorithm, c.algorithm) << c.name;
        EXPECT_EQ(opened.keyId, c.key.keyId) << c.name;
        EXPECT_EQ(opened.sessionId, c.key.sessionId) << c.name;
        // Compared as parsed JSON, so the payload's exact text does not matter.
        EXPECT_EQ(opened.json.at("result"), *parseJson(payload)) << c.name;
        const Value& meta = opened.json.at("meta");
        EXPECT_EQ(meta.at("transactionId"), "txn-42");
        // Spelled out instead of compared with libraryVersion, so a change in what the service is
        // told shows up here and has to be made in both places.
        EXPECT_EQ(meta.at("sdkVersion"), "ios-2.0.0-beta.69");
        EXPECT_EQ(meta.at("sessionId"), c.key.sessionId);
    }
}

TEST_F(EnvelopeRoundTripTest, V1ForBothKeyTransportsOpensAtTheService) {
    const std::string rsaKey = server.service().keys().rsaKey()->spkiB64();
    const std::string p256Key = server.service().keys().p256Key()->spkiB64();
    const std::string_view plaintext = R"({"outcome":"live"})";
    // A view of the literal's bytes without a copy, which holds because a string literal lives as
    // long as the program.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size());
    // V1 takes the name of the key transport from the caller, and its RSA name differs from the
    // RSA-OAEP that V2 reports. Both pairs deduce to the same type, as the braced list requires.
    for (const auto& [key, name] : {std::pair(rsaKey, "rsa-oaep-256"), std::pair(p256Key, "ECIES-P256")}) {
        const auto envelope = sealResultV1(bytes, "tenant-7", key, name);
        ASSERT_TRUE(envelope) << name;
        const devserver::OpenedEnvelope opened = server.openEnvelope(*envelope);
        EXPECT_EQ(opened.version, 1);
        EXPECT_EQ(opened.tenantId, "tenant-7");
        // No key id is passed in for V1, so the expected one is worked out from the key text
        // itself.
        EXPECT_EQ(opened.keyId, keyFingerprint(key));
        EXPECT_EQ(opened.plaintext, plaintext);
    }
}

TEST_F(EnvelopeRoundTripTest, TheSessionSignatureVerifiesAtTheService) {
    const std::vector<std::string> frames = {"c2VsZmll", "Ymxpbms=", "c2VsZmll"};
    const Value record = SessionSigner().sign("nonce-1", frames, -1700000000123);
    // The same three frames in another order still verify. The repeats do count: the next check
    // leaves out one of the two equal frames and has to fail.
    const auto check = devserver::verifySessionSignature(record, "nonce-1", {"Ymxpbms=", "c2VsZmll", "c2VsZmll"});
    EXPECT_TRUE(check.valid) << check.reason;
    EXPECT_FALSE(devserver::verifySessionSignature(record, "nonce-1", {"Ymxpbms=", "c2VsZmll"}).valid);
    EXPECT_FALSE(devserver::verifySessionSignature(record, "nonce-2", frames).valid);
    // No frames and a time of 0 are valid input, and the record still verifies.
    EXPECT_TRUE(devserver::verifySessionSignature(SessionSigner().sign("n", {}, 0), "n", {}).valid);
}

}  // namespace
}  // namespace kestrovan::test
