/*
 * Seals results for a recipient's public key and opens them again with the matching private key,
 * for both envelope versions. Version 2 is a base64 binary frame whose plaintext wraps the payload
 * with metadata; version 1 is a JSON object that carries the plaintext as given. The tests build a
 * key description, seal, decode the envelope with the kit and compare what comes out, and they
 * also pin byte offsets, name matching, length limits and the inputs that must give no envelope.
 * The last tests call the ECIES and RSA steps directly on DER keys.
 */
#include "KestrovanLive/service/ResultEnvelope.h"

#include "CryptoTestKit.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/service/KeyTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using testkit::TestKey;

const std::string payload = R"({"outcome":"live","score":0.93,"selfie_image":{"image_type":"selfie"},"n":[1,2]})";

// Wall-clock time in milliseconds. Tests read it just before and just after sealing, so the
// timestamp inside the envelope must fall between the two readings, both ends included.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The key exchange text is passed in rather than derived from the key, so a test can pair a key
// with a text that does not fit it. The key id is the fingerprint of the same key text.
ResolvedEncKey keyFor(const TestKey& key, std::string keyExchange, std::string sessionId = "") {
    return {keyFingerprint(key.spkiB64), key.spkiB64, std::move(keyExchange), std::move(sessionId)};
}

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. On failure it
// returns an empty frame, so the caller's own checks run on empty fields instead of on a missing
// value.
testkit::V2Frame decodeV2(const std::string& envelope) {
    const auto frame = base64Decode(envelope);
    EXPECT_TRUE(frame) << "the envelope is not strict base64";
    if (!frame) return {};
    auto parsed = testkit::parseV2(*frame);
    EXPECT_TRUE(parsed) << "the frame does not parse";
    return parsed ? *parsed : testkit::V2Frame{};
}

// Opens the envelope and checks the plaintext document around the payload.
void expectOpensToPayload(const testkit::V2Frame& frame, const TestKey& recipient, const std::string& sessionId,
                          std::int64_t before, std::int64_t after) {
    const auto plain = testkit::openV2(frame, recipient.pair.get());
    // A fatal failure leaves only this helper, not the test that called it, so callers make this
    // their last step.
    ASSERT_TRUE(plain) << "the recipient cannot open the envelope";
    const auto doc = parseJson(*plain);
    ASSERT_TRUE(doc && doc->is_object());
    ASSERT_EQ(doc->size(), 2u);
    EXPECT_EQ(doc->begin().key(), "meta");
    // Compares parsed values, so the spacing and number format of the payload text do not matter
    // here.
    EXPECT_EQ(doc->at("result"), *parseJson(payload));

    const Value& meta = doc->at("meta");
    std::vector<std::string> keys;
    for (const auto& [k, v] : meta.items()) keys.push_back(k);
    // This order is not alphabetical, so the check relies on Value keeping members in document
    // order. Sorting the metadata keys would break it.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "sessionId", "transactionId", "sdkVersion", "nonce",
                                              "timestamp"}));
    EXPECT_EQ(meta.at("version"), "2.0");
    EXPECT_EQ(meta.at("sessionId"), sessionId);
    EXPECT_EQ(meta.at("transactionId"), "tx-42");
    EXPECT_EQ(meta.at("sdkVersion"), "ios-2.0.0-beta.69");
    const auto nonce = base64Decode(meta.at("nonce").get<std::string>());
    ASSERT_TRUE(nonce);
    // Twelve bytes make four groups of three, which base64 writes as 4 * 4 = 16 characters without
    // padding.
    EXPECT_EQ(meta.at("nonce").get<std::string>().size(), 16u);
    EXPECT_EQ(nonce->size(), 12u);
    ASSERT_TRUE(meta.at("timestamp").is_number_integer());
    EXPECT_GE(meta.at("timestamp").get<std::int64_t>(), before);
    EXPECT_LE(meta.at("timestamp").get<std::int64_t>(), after);
}

// Pins the frame by absolute offsets. With a 16-byte key id and no session, the session length
// sits at 4 + 16 = 20, nonce and tag fill the next 28 bytes, and the two-byte key material length
// starts at 49. The fixed parts add up to 4 + 1 + 28 + 2 = 35 bytes, which is the constant in the
// size check.
TEST(SealResultV2, Rsa4096EnvelopeHasTheFrameLayoutAndOpens) {
    const auto& recipient = testkit::rsa4096();
    const std::int64_t before = nowMs();
    const auto envelope = sealResultV2(payload, keyFor(recipient, "RSA-4096"), "ios-2.0.0-beta.69", "tx-42");
    const std::int64_t after = nowMs();
    ASSERT_TRUE(envelope);

    const auto raw = *base64Decode(*envelope);
    ASSERT_GT(raw.size(), 40u);
    EXPECT_EQ(raw[0], 0xA5);
    EXPECT_EQ(raw[1], 0x01);
    EXPECT_EQ(raw[2], 0x00);
    EXPECT_EQ(raw[3], 16);
    EXPECT_EQ(raw[4 + 16], 0);                            // no session identifier
    EXPECT_EQ(raw[5 + 16 + 12 + 16], 0x02);               // M = 512, high byte first
    EXPECT_EQ(raw[5 + 16 + 12 + 16 + 1], 0x00);

    const auto frame = decodeV2(*envelope);
    EXPECT_EQ(frame.keyId, keyFingerprint(recipient.spkiB64));
    EXPECT_EQ(frame.keyMaterial.size(), 512u);
    EXPECT_EQ(raw.size(), 35u + 16u + 512u + frame.ciphertext.size());
    expectOpensToPayload(frame, recipient, "", before, after);
}

TEST(SealResultV2, EciesEnvelopeCarriesTheSessionAndOpens) {
    const auto& recipient = testkit::p256();
    const std::int64_t before = nowMs();
    const auto envelope =
        sealResultV2(payload, keyFor(recipient, "ECIES-P256", "sess-7f3a"), "ios-2.0.0-beta.69", "tx-42");
    const std::int64_t after = nowMs();
    ASSERT_TRUE(envelope);

    const auto raw = *base64Decode(*envelope);
    // k and s are the key id and session id lengths. The key material length is then at 33 + 16 +
    // 9 = 58 and reads 0x0041 = 65, and the key material starts at 60 with 0x04, the mark of an
    // uncompressed point.
    const std::size_t k = 16, s = 9;
    ASSERT_GT(raw.size(), 35 + k + s + 65);
    EXPECT_EQ(raw[2], 0x01);
    EXPECT_EQ(raw[4 + k], s);
    EXPECT_EQ(raw[33 + k + s], 0x00);
    EXPECT_EQ(raw[34 + k + s], 0x41);
    EXPECT_EQ(raw[35 + k + s], 0x04);

    const auto frame = decodeV2(*envelope);
    EXPECT_EQ(frame.sessionId, "sess-7f3a");
    EXPECT_EQ(frame.keyMaterial.size(), 65u);
    expectOpensToPayload(frame, recipient, "sess-7f3a", before, after);
}

// The text alone picks the algorithm: a prefix of ECIES in either letter case takes the ECIES way,
// and other texts take the RSA way. The key is never used to correct the choice, so a P-256 key
// under "X25519" goes the RSA way and gives no envelope.
TEST(SealResultV2, KeyExchangeTextChoosesTheWay) {
    struct Case {
        std::string keyExchange;
        const TestKey* key;
        std::optional<std::uint8_t> algorithm;  // none: no envelope
    };
    const std::vector<Case> cases = {
        {"ecies-p256", &testkit::p256(), 1},
        {"Ecies-anything", &testkit::p256(), 1},
        {"ECIES", &testkit::p256(), 1},
        {"RSA-4096", &testkit::rsa2048(), 0},  // any RSA size
        {"rsa-oaep", &testkit::rsa2048(), 0},
        {"X25519", &testkit::rsa2048(), 0},    // unknown texts take the RSA way
        {"", &testkit::rsa2048(), 0},
        {" ECIES-P256", &testkit::rsa2048(), 0},  // must begin with ECIES
        {"X25519", &testkit::p256(), std::nullopt},
        {"RSA-4096", &testkit::p256(), std::nullopt},
        {"ECIES-P256", &testkit::rsa2048(), std::nullopt},
        {"ECIES-P256", &testkit::p384(), std::nullopt},
        {"RSA-4096", &testkit::ed25519(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.keyExchange + "\" with a " + std::to_string(c.key->spki.size()) + "-byte key");
        const auto envelope = sealResultV2(payload, keyFor(*c.key, c.keyExchange), "v", "t");
        // Must come before the dereferences below: once both sides agree, an envelope implies an
        // expected algorithm. ASSERT ends the whole test, so later cases do not run after a
        // mismatch.
        ASSERT_EQ(envelope.has_value(), c.algorithm.has_value());
        if (!envelope) continue;
        const auto frame = decodeV2(*envelope);
        EXPECT_EQ(frame.algorithm, *c.algorithm);
        EXPECT_TRUE(testkit::openV2(frame, c.key->pair.get()));
    }
}

// Each identifier's length is stored in one byte, so 255 is the longest that fits and 256 must be
// refused rather than wrap to 0. Empty identifiers are allowed.
TEST(SealResultV2, IdentifierLengthLimits) {
    struct Case {
        std::size_t keyIdSize;
        std::size_t sessionIdSize;
        bool ok;
    };
    for (const auto& c : std::vector<Case>{{255, 255, true}, {0, 0, true}, {256, 0, false}, {0, 256, false}}) {
        SCOPED_TRACE(std::to_string(c.keyIdSize) + " / " + std::to_string(c.sessionIdSize));
        // The key id is made up and does not match the key. Sealing copies it into the frame as
        // given, without checking it against the fingerprint.
        const ResolvedEncKey key{std::string(c.keyIdSize, 'k'), testkit::p256().spkiB64, "ECIES-P256",
                                 std::string(c.sessionIdSize, 's')};
        const auto envelope = sealResultV2(payload, key, "v", "t");
        ASSERT_EQ(envelope.has_value(), c.ok);
        if (!envelope) continue;
        const auto frame = decodeV2(*envelope);
        EXPECT_EQ(frame.keyId, key.keyId);
        EXPECT_EQ(frame.sessionId, key.sessionId);
        EXPECT_TRUE(testkit::openV2(frame, testkit::p256().pair.get()));
    }
}

TEST(SealResultV2, BadInputGivesNoEnvelope) {
    const auto& good = testkit::rsa2048();
    struct Case {
        std::string name;
        std::string payload;
        ResolvedEncKey key;
    };
    // Each row spoils either the key or the payload and leaves the other usable, so a missing
    // envelope points to that one fault. The payload is parsed as a whole, which is why a single
    // character after valid JSON is enough to refuse it.
    const std::vector<Case> cases = {
        {"key not base64", payload, {"id", "MIIB not base64", "RSA-4096", ""}},
        {"key with a line break", payload, {"id", good.spkiB64 + "\n", "RSA-4096", ""}},
        {"key that is no key", payload, {"id", base64Encode(std::string_view("no key here")), "RSA-4096", ""}},
        {"empty key", payload, {"id", "", "ECIES-P256", ""}},
        {"payload not JSON", "{\"outcome\":", keyFor(good, "RSA-4096")},
        {"empty payload", "", keyFor(good, "RSA-4096")},
        {"payload with trailing text", payload + "x", keyFor(good, "RSA-4096")},
    };
    for (const auto& c : cases) EXPECT_FALSE(sealResultV2(c.payload, c.key, "v", "t")) << c.name;
}

// The session decodes its key once and seals a payload value: the plaintext is byte for
// byte the one the text form makes of the same payload.
TEST(SealResultV2, AKeyDecodedOnceSealsPayloadValuesLikeTheirText) {
    const struct {
        const TestKey* key;
        const char* keyExchange;
    } recipients[] = {{&testkit::p256(), "ecies-p256"}, {&testkit::rsa2048(), "RSA-4096"}};
    const Value value = *parseJson(payload);
    // The exact tail expected in every plaintext. It can be fixed in advance because it depends
    // only on the payload, unlike the metadata before it.
    const std::string resultPart = ",\"result\":" + toJson(value) + "}";
    for (const auto& r : recipients) {
        SCOPED_TRACE(r.keyExchange);
        const SealingKey key(keyFor(*r.key, r.keyExchange, "sess-1"));
        ASSERT_TRUE(key.recipient());
        // The text form gets the key description and the value form gets the decoded key, both
        // from the same object, so the envelopes differ only in the route taken.
        const auto fromText = sealResultV2(payload, key.resolved(), "v", "t");
        const auto first = sealResultV2(value, key, "v", "t");
        const auto second = sealResultV2(value, key, "v", "t");
        ASSERT_TRUE(fromText && first && second);
        for (const std::string* envelope : {&*fromText, &*first, &*second}) {
            const auto frame = decodeV2(*envelope);
            EXPECT_EQ(frame.sessionId, "sess-1");
            const auto plain = testkit::openV2(frame, r.key->pair.get());
            ASSERT_TRUE(plain);
            const auto doc = parseJson(*plain);
            ASSERT_TRUE(doc);
            // The metadata holds a fresh nonce and a timestamp, so its text cannot be known
            // beforehand. It is read from the opened document, written out again and joined to the
            // fixed tail, which makes this a comparison of bytes and not just of values.
            EXPECT_EQ(*plain, "{\"meta\":" + toJson(doc->at("meta")) + resultPart);
        }
        // Reusing a decoded key must not reuse the encryption: the same value sealed twice still
        // gives different ciphertexts.
        EXPECT_NE(decodeV2(*first).ciphertext, decodeV2(*second).ciphertext);
    }
}

TEST(SealResultV2, AKeyThatDoesNotDecodeSealsNothing) {
    const Value value = *parseJson(payload);
    const ResolvedEncKey keys[] = {
        {"id", "not base64!", "RSA-4096", ""},
        {"id", testkit::p256().spkiB64, "RSA-4096", ""},      // a P-256 key taken the RSA way
        {"id", testkit::rsa2048().spkiB64, "ECIES-P256", ""},  // an RSA key taken the ECIES way
    };
    for (const ResolvedEncKey& resolved : keys) {
        // Construction succeeds even for a key that cannot be used. The failure shows as an empty
        // recipient, and sealing with such a key then returns no envelope.
        const SealingKey key(resolved);
        EXPECT_FALSE(key.recipient()) << resolved.spkiB64.substr(0, 12) << " " << resolved.keyExchange;
        EXPECT_FALSE(sealResultV2(value, key, "v", "t"));
    }
}

TEST(SealResultV2, EverySealIsFresh) {
    const auto key = keyFor(testkit::p256(), "ECIES-P256");
    const auto a = decodeV2(*sealResultV2(payload, key, "v", "t"));
    const auto b = decodeV2(*sealResultV2(payload, key, "v", "t"));
    // On the ECIES way the key material is the sender's ephemeral public key, so equal key
    // material would mean that the key pair was reused.
    EXPECT_NE(a.keyMaterial, b.keyMaterial) << "the ephemeral key must be new for every seal";
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.ciphertext, b.ciphertext);
}

TEST(SealResultV2, AFlippedByteDoesNotOpen) {
    struct Case {
        std::string name;
        const TestKey* key;
        std::string keyExchange;
    };
    for (const auto& c : std::vector<Case>{{"RSA", &testkit::rsa2048(), "RSA-4096"},
                                           {"ECIES", &testkit::p256(), "ECIES-P256"}}) {
        SCOPED_TRACE(c.name);
        const auto frame = decodeV2(*sealResultV2(payload, keyFor(*c.key, c.keyExchange), "v", "t"));
        // The untouched frame must open first; otherwise the failures below would prove nothing
        // about the flipped bytes.
        ASSERT_TRUE(testkit::openV2(frame, c.key->pair.get()));
        // Flips one bit in a copy, so each call starts from the intact frame. The member pointer
        // selects which byte field to change, and the index must lie within it.
        auto flip = [&](Bytes testkit::V2Frame::*field, std::size_t index) {
            auto tampered = frame;
            ((tampered.*field)[index]) ^= 0x01;
            return testkit::openV2(tampered, c.key->pair.get());
        };
        EXPECT_FALSE(flip(&testkit::V2Frame::ciphertext, 0));
        EXPECT_FALSE(flip(&testkit::V2Frame::ciphertext, frame.ciphertext.size() - 1));
        EXPECT_FALSE(flip(&testkit::V2Frame::tag, 15));
        EXPECT_FALSE(flip(&testkit::V2Frame::nonce, 3));
        // For ECIES this changes the Y coordinate of the ephemeral point; for RSA it changes the
        // wrapped AES key. Either way the recipient must not arrive at a working key.
        EXPECT_FALSE(flip(&testkit::V2Frame::keyMaterial, frame.keyMaterial.size() - 1));
    }
}

// ---- v1 ----

// The recipient side of a v1 envelope.
std::optional<Bytes> openV1(const Value& envelope, const TestKey& recipient) {
    std::optional<Bytes> aesKey;
    // The envelope's own alg value decides which field holds the key material: enc_key for a
    // wrapped AES key, epk for an ephemeral public key. An unknown value leaves aesKey empty and
    // ends in nullopt, just as a failed unwrap does.
    const std::string alg = envelope.at("alg");
    if (alg == "RSA-OAEP-256+A256GCM") {
        aesKey = testkit::rsaUnwrap(recipient.pair.get(), *base64Decode(envelope.at("enc_key").get<std::string>()));
    } else if (alg == "ECIES-P256+A256GCM") {
        aesKey = testkit::eciesRecipientKey(recipient.pair.get(), *base64Decode(envelope.at("epk").get<std::string>()));
    }
    if (!aesKey) return std::nullopt;
    return testkit::aesGcmOpen(*aesKey, *base64Decode(envelope.at("iv").get<std::string>()),
                               *base64Decode(envelope.at("ciphertext").get<std::string>()),
                               *base64Decode(envelope.at("tag").get<std::string>()));
}

std::vector<std::string> keysInOrder(const Value& object) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.items()) keys.push_back(k);
    return keys;
}

// The requested algorithm name matches in either letter case, but the envelope carries one fixed
// spelling of alg, and the recipient side compares against exactly that.
TEST(SealResultV1, BothFormsOpenWithSortedKeys) {
    struct Case {
        std::string algorithm;
        const TestKey* key;
        std::string alg;
        std::string keyField;
        // Decoded size in bytes: an RSA-wrapped key is as long as the modulus, 4096 / 8 = 512 or
        // 2048 / 8 = 256, and an uncompressed P-256 point is 1 + 32 + 32 = 65.
        std::size_t keyFieldSize;
    };
    const std::vector<Case> cases = {
        {"RSA-OAEP-256", &testkit::rsa4096(), "RSA-OAEP-256+A256GCM", "enc_key", 512},
        {"rsa-oaep-256", &testkit::rsa2048(), "RSA-OAEP-256+A256GCM", "enc_key", 256},
        {"ECIES-P256", &testkit::p256(), "ECIES-P256+A256GCM", "epk", 65},
        {"ecies-p256", &testkit::p256(), "ECIES-P256+A256GCM", "epk", 65},
    };
    const std::string plaintext = "{\"outcome\":\"live\"}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        const auto text = sealResultV1(testkit::bytesOf(plaintext), "tenant-9", c.key->spkiB64, c.algorithm);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->find_first_of(" \n"), std::string::npos);
        const auto envelope = parseJson(*text);
        ASSERT_TRUE(envelope);
        // Both enc_key and epk sort between ciphertext and iv, so one expected list with the field
        // name filled in serves both forms.
        EXPECT_EQ(keysInOrder(*envelope), (std::vector<std::string>{"alg", "ciphertext", c.keyField, "iv", "key_id",
                                                                     "tag", "tenant_id", "v"}));
        EXPECT_EQ(envelope->at("v"), 1);
        EXPECT_TRUE(envelope->at("v").is_number_integer());
        EXPECT_EQ(envelope->at("tenant_id"), "tenant-9");
        EXPECT_EQ(envelope->at("key_id"), keyFingerprint(c.key->spkiB64));
        EXPECT_EQ(envelope->at("alg"), c.alg);
        EXPECT_EQ(base64Decode(envelope->at(c.keyField).get<std::string>())->size(), c.keyFieldSize);
        EXPECT_EQ(base64Decode(envelope->at("iv").get<std::string>())->size(), 12u);
        EXPECT_EQ(base64Decode(envelope->at("tag").get<std::string>())->size(), 16u);
        const auto opened = openV1(*envelope, *c.key);
        ASSERT_TRUE(opened);
        EXPECT_EQ(testkit::textOf(*opened), plaintext);

        // The changed ciphertext is encoded again, so it stays valid base64 of the same length and
        // the refusal has to come from the authentication tag.
        Value tampered = *envelope;
        Bytes ciphertext = *base64Decode(tampered.at("ciphertext").get<std::string>());
        ciphertext[0] ^= 0x80;
        tampered["ciphertext"] = base64Encode(ciphertext);
        EXPECT_FALSE(openV1(tampered, *c.key));
    }
}

// Nothing to encrypt is not an error. The ciphertext field is present but empty, the tag still
// authenticates the envelope, and opening returns an empty byte sequence, which is distinct from
// nullopt.
TEST(SealResultV1, EmptyPlaintextOpens) {
    const auto text = sealResultV1({}, "t", testkit::p256().spkiB64, "ECIES-P256");
    ASSERT_TRUE(text);
    const auto envelope = parseJson(*text);
    EXPECT_EQ(envelope->at("ciphertext"), "");
    const auto opened = openV1(*envelope, testkit::p256());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
}

// Unlike version 2, version 1 matches the whole name apart from letter case and has no RSA
// fallback. Even the alg value that it writes into its own envelopes is refused as a request.
TEST(SealResultV1, NoEnvelopeForUnknownNamesOrWrongKeys) {
    struct Case {
        std::string name;
        std::string key;
        std::string algorithm;
    };
    const std::vector<Case> cases = {
        {"unknown name", testkit::rsa2048().spkiB64, "RSA-OAEP"},
        {"suffix after the name", testkit::rsa2048().spkiB64, "RSA-OAEP-256+A256GCM"},
        {"padded name", testkit::p256().spkiB64, " ECIES-P256"},
        {"empty name", testkit::p256().spkiB64, ""},
        {"RSA with an EC key", testkit::p256().spkiB64, "RSA-OAEP-256"},
        {"ECIES with an RSA key", testkit::rsa2048().spkiB64, "ECIES-P256"},
        {"ECIES with a P-384 key", testkit::p384().spkiB64, "ECIES-P256"},
        {"key not base64", "%%%%", "ECIES-P256"},
        {"key that is no key", base64Encode(std::string_view("abc")), "RSA-OAEP-256"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(sealResultV1(testkit::bytesOf("{}"), "t", c.key, c.algorithm)) << c.name;
    }
}

// ---- the primitives on their own ----

TEST(EciesSeal, ProducesAnUncompressedEphemeralKeyAndAFullBox) {
    const std::string plaintext(1000, 'p');
    // Takes the key as DER bytes, not as base64 text like the envelope functions.
    const auto sealed = eciesSeal(testkit::bytesOf(plaintext), testkit::p256().spki);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->ephemeralPublicKey.size(), 65u);
    EXPECT_EQ(sealed->ephemeralPublicKey.front(), 0x04);
    EXPECT_EQ(sealed->box.nonce.size(), 12u);
    EXPECT_EQ(sealed->box.tag.size(), 16u);
    // GCM adds no padding, so 1000 bytes in give 1000 bytes out; the tag is kept apart from the
    // ciphertext.
    EXPECT_EQ(sealed->box.ciphertext.size(), plaintext.size());
    // The recipient derives the same AES key from its private key and the ephemeral public key, so
    // no AES key travels with the box.
    const auto key = testkit::eciesRecipientKey(testkit::p256().pair.get(), sealed->ephemeralPublicKey);
    ASSERT_TRUE(key);
    const auto opened = testkit::aesGcmOpen(*key, sealed->box.nonce, sealed->box.ciphertext, sealed->box.tag);
    ASSERT_TRUE(opened);
    EXPECT_EQ(testkit::textOf(*opened), plaintext);
}

TEST(RsaWrapKey, WrapsOnlyA256BitKeyToAnRsaKey) {
    const Bytes aesKey(32, 0xC3);
    const auto wrapped = rsaWrapKey(aesKey, testkit::rsa2048().spki);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->size(), 256u);
    EXPECT_EQ(testkit::rsaUnwrap(testkit::rsa2048().pair.get(), *wrapped), aesKey);

    // Sixteen bytes would be a valid AES-128 key, yet only exactly 32 bytes are accepted. The
    // 33-byte case shows that longer input is refused and not cut short.
    EXPECT_FALSE(rsaWrapKey(Bytes(16, 1), testkit::rsa2048().spki));
    EXPECT_FALSE(rsaWrapKey(Bytes(33, 1), testkit::rsa2048().spki));
    EXPECT_FALSE(rsaWrapKey(aesKey, testkit::ed25519().spki));
    EXPECT_FALSE(rsaWrapKey(aesKey, {}));
}

TEST(RsaWrapKey, ARsaKeyTooSmallForOaepFails) {
    // OAEP-SHA-256 needs a modulus of at least 2 * 32 + 2 + 32 bytes for a 32-byte message.
    const auto small = testkit::generateRsa(512);
    // A 512-bit modulus has 64 bytes, short of the 98 that the sum above requires, so wrapping
    // must report failure even though the key itself is an RSA key.
    EXPECT_FALSE(rsaWrapKey(Bytes(32, 1), small.spki));
}

}  // namespace
}  // namespace kestrovan
