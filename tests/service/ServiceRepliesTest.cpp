/*
 * Feeds literal statuses, bodies and keys to the code that turns service replies into values, keys
 * or errors, and to the code that writes JSON request bodies. No server runs, so an expectation
 * depends just on the text in its case. Refusal takes two forms: readServiceReply and
 * encodeJsonBody throw typed exceptions, while readKeyReply and sealResultV2 return an empty
 * result that the tests check as a Boolean. Key replies go one step further, from parsing into
 * sealing, to show which of the two steps turns a bad key down.
 */
#include "KestrovanLive/service/ServiceReplies.h"

#include "KestrovanLive/service/CommonHeaders.h"
#include "KestrovanLive/service/ResultEnvelope.h"
#include "KestrovanLive/service/ServiceError.h"
#include "CryptoTestKit.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

// The cut is made at byte 300 and the result must still be whole UTF-8, or the tail is dropped
// altogether. With 297 letters the three-byte euro sign ends exactly at 300 and stays; with 298
// letters two of its bytes remain, and the tail is empty rather than 298 letters long.
TEST(ServiceErrorDescription, PathStatusAndTheFirst300BytesWhenTheyAreText) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    struct Case {
        std::string name;
        std::string body;
        std::string tail;
    };
    const std::vector<Case> cases = {
        {"short text", "service down", "service down"},
        {"empty", "", ""},
        {"400 bytes", std::string(400, 'y'), std::string(300, 'y')},
        {"character ends at byte 300", std::string(297, 'a') + euro + "zz", std::string(297, 'a') + euro},
        {"character cut at byte 300", std::string(298, 'a') + euro, ""},
        {"ill-formed byte early", "ok \xFF then", ""},
        {"ill-formed byte after 300", std::string(300, 'a') + "\xFF", std::string(300, 'a')},
        {"NUL is text", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serviceErrorDescription("/v1/request", 500, c.body), "/v1/request -> 500: " + c.tail) << c.name;
    }
    EXPECT_EQ(serviceErrorDescription("/v1/verify", 0, "x"), "/v1/verify -> 0: x");
}

// 299 and 300 stand on either side of the accepted range.
TEST(ReadServiceReply, AcceptedStatusesAndWhatTheyHold) {
    EXPECT_EQ(readServiceReply("/p", 299, R"({"a":1})"), (Value{{"a", 1}}));
    // Valid JSON that is no object reads as an empty object, while text after a complete object is
    // a parse error.
    EXPECT_EQ(readServiceReply("/p", 200, R"("text")"), Value::object());
    EXPECT_EQ(readServiceReply("/p", 200, "null"), Value::object());
    EXPECT_THROW(readServiceReply("/p", 200, R"({"a":1} trailing)"), ReplyParseError);
    try {
        readServiceReply("/v1/consent", 300, "x");
        // Reached when nothing is thrown; without it the test would pass silently.
        ADD_FAILURE() << "300 accepted";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.code(), 300);
        EXPECT_EQ(ServiceError::domain, "Kestrovan");
        EXPECT_EQ(e.description(), "/v1/consent -> 300: x");
    }
    try {
        readServiceReply("/p", 500, std::string("a\0b", 3));
        ADD_FAILURE() << "500 accepted";
    } catch (const ServiceError& e) {
        // The length 14 is 11 bytes of prefix plus the 3 of the body; without it the expected text
        // would end at the NUL.
        EXPECT_EQ(e.description(), std::string("/p -> 500: a\0b", 14));  // whole, past the NUL
    }
    // A null id and a value that is no object both give an empty text instead of an exception.
    EXPECT_EQ(consentIdOf(Value{{"consent_id", "c"}}), "c");
    EXPECT_EQ(consentIdOf(Value{{"consent_id", nullptr}}), "");
    EXPECT_EQ(consentIdOf(Value::array()), "");
}

// The refused bodies may carry "AAAA" as their key because its content plays no part in reading:
// the next test shows the same text accepted.
TEST(ReadKeyReply, RequiredTextKeysAndExactly200) {
    const std::string p256 = testkit::p256().spkiB64;
    const std::string complete = R"({"sessionId":"s","keyId":"k","publicKey":")" + p256 + R"("})";
    struct Case {
        std::string name;
        int status;
        std::string body;
        // When true, the reply must hold a sessionId text. When false, a sessionId in the reply is
        // ignored and the key's field stays empty.
        bool sessionKey;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"complete session reply", 200, complete, true, true},
        {"the same as a public key", 200, complete, false, true},
        {"201", 201, complete, false, false},
        {"204", 204, "", false, false},
        {"500", 500, complete, false, false},
        {"no sessionId", 200, R"({"keyId":"k","publicKey":"AAAA"})", true, false},
        {"sessionId a number", 200, R"({"sessionId":1,"keyId":"k","publicKey":"AAAA"})", true, false},
        {"keyId null", 200, R"({"keyId":null,"publicKey":"AAAA"})", false, false},
        {"publicKey a list", 200, R"({"keyId":"k","publicKey":["AAAA"]})", false, false},
        {"a list", 200, R"([{"keyId":"k","publicKey":"AAAA"}])", false, false},
        {"not JSON", 200, "<html>", false, false},
        {"too deep", 200, R"({"keyId":"k","publicKey":"AAAA","x":)" + std::string(100, '[') + std::string(100, ']') + "}",
         false, false},
    };
    for (const auto& c : cases) {
        const auto key = readKeyReply(c.status, c.body, c.sessionKey);
        EXPECT_EQ(key.has_value(), c.accepted) << c.name;
        if (key && !c.sessionKey) {
            EXPECT_TRUE(key->sessionId.empty()) << c.name;
        }
    }
}

TEST(ReadKeyReply, KeysAreTakenAsReceivedAndSealingRefusesWhatItCannotCarry) {
    // Identifiers over 255 bytes, or texts that are no key, are not judged here: the
    // envelope refuses them, and the session reports the sealing failure.
    const std::string longId(256, 'k');
    const auto key = readKeyReply(200, R"({"keyId":")" + longId + R"(","publicKey":")" + testkit::p256().spkiB64 + R"("})",
                                  false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->keyId, longId);
    EXPECT_FALSE(sealResultV2("{}", *key, libraryVersion, "t"));

    for (const std::string& text : {std::string("not base64!"), std::string("AAAA"), testkit::ed25519().spkiB64}) {
        const auto odd = readKeyReply(200, R"({"keyId":"k","publicKey":")" + text + R"("})", false);
        ASSERT_TRUE(odd);
        // These replies have no "algorithm" member, so this is the value that reading fills in.
        EXPECT_EQ(odd->keyExchange, "RSA-4096");
        EXPECT_FALSE(sealResultV2("{}", *odd, libraryVersion, "t")) << text;
    }
    // The reply declares a P-256 exchange but carries an RSA key. Reading does not compare the
    // two, so the mismatch surfaces as a failed sealing.
    const auto wrongKind = readKeyReply(
        200, R"({"keyId":"k","publicKey":")" + testkit::rsa2048().spkiB64 + R"(","algorithm":{"keyExchange":"ECIES-P256"}})",
        false);
    ASSERT_TRUE(wrongKind);
    EXPECT_FALSE(sealResultV2("{}", *wrongKind, libraryVersion, "t"));
}

// Members must keep the order in which they were added: "z" comes before "a", which a map sorted
// by name would reverse.
TEST(EncodeJsonBody, CompactInBuildOrder) {
    Value body = Value::object();
    body["z"] = 1;
    body["a"] = Value::array({1.5, "x", nullptr});
    EXPECT_EQ(encodeJsonBody(body), R"({"z":1,"a":[1.5,"x",null]})");
    // A binary value has no JSON form, so encoding has to throw instead of sending something else.
    EXPECT_THROW(encodeJsonBody(Value::binary({1, 2})), BodyEncodingError);
}

}  // namespace
}  // namespace kestrovan
