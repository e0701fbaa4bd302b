// Envelopes with one field altered: every one is refused, by the service's opener and by
// `kv-devserver open`, while the envelope as sealed opens.

#include "tools/devserver/lib/Commands.h"
#include "tools/devserver/lib/DevServerError.h"
#include "tools/devserver/lib/ReferenceService.h"
#include "tools/devserver/tests/SenderSide.h"
#include "tools/devserver/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace kestrovan::devserver::testing {
namespace {

const Value payload = {{"outcome", "live"}, {"score", 87}};

// With the default empty sessionId the recipient is named by its key identifier alone. A session
// key also needs the identifier of its session.
Recipient recipientOf(const ServiceKey& key, std::string sessionId = "") {
    return {key.keyId(), key.spkiB64(), key.isEc(), std::move(sessionId)};
}

// Where the fields of a v2 frame sealed to recipient begin.
struct FrameLayout {
    // Bytes 0 to 3 are the magic, the version, the algorithm and the length of the key identifier.
    // For a 16-character key identifier and no session, the session length is at 20, the nonce at
    // 21, the tag at 33, the material length at 49 and the material at 51. The offsets fit only
    // frames sealed to this same recipient, before any splice that changes a length.
    explicit FrameLayout(const Recipient& r)
        : keyIdAt(4),
          sessionLengthAt(4 + r.keyId.size()),
          sessionAt(sessionLengthAt + 1),
          nonceAt(sessionAt + r.sessionId.size()),
          tagAt(nonceAt + 12),
          materialLengthAt(tagAt + 16),
          materialAt(materialLengthAt + 2) {}
    // Keep this order: members are initialized as declared, and each offset after the first two is
    // computed from the one before it.
    std::size_t keyIdAt, sessionLengthAt, sessionAt, nonceAt, tagAt, materialLengthAt, materialAt;
};

// frame with count bytes at `at` replaced by with.
Bytes spliced(const Bytes& frame, std::size_t at, std::size_t count, const Bytes& with) {
    // The replacement may be longer or shorter than what it replaces, which moves everything after
    // it. The range from at to at + count must lie within frame.
    Bytes out(frame.begin(), frame.begin() + static_cast<long>(at));
    out.insert(out.end(), with.begin(), with.end());
    out.insert(out.end(), frame.begin() + static_cast<long>(at + count), frame.end());
    return out;
}

// A length-prefixed identifier (key or session) at lengthAt replaced by text.
Bytes withIdentifier(const Bytes& frame, std::size_t lengthAt, const std::string& text) {
    // The length byte is rewritten with the text, so the frame still parses and only the
    // identifier is wrong. One byte holds the length, so text can have at most 255 characters.
    Bytes field(1 + text.size());
    field[0] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), field.begin() + 1);
    // The old length is read from the frame itself, so the whole old field goes whatever its size.
    return spliced(frame, lengthAt, 1 + frame[lengthAt], field);
}

// The length takes two bytes, high byte first: 512 is written as 02 00 and 65 as 00 41. It is
// updated together with the material, so the ciphertext is still found where it begins.
Bytes withMaterial(const Bytes& frame, const FrameLayout& at, const Bytes& material) {
    const std::size_t oldLength = (std::size_t{frame[at.materialLengthAt]} << 8) | frame[at.materialLengthAt + 1];
    Bytes field(2 + material.size());
    field[0] = static_cast<std::uint8_t>(material.size() >> 8);
    field[1] = static_cast<std::uint8_t>(material.size() & 0xFF);
    std::copy(material.begin(), material.end(), field.begin() + 2);
    return spliced(frame, at.materialLengthAt, 2 + oldLength, field);
}

// The same P-256 point in compressed form (02 or 03, then X).
Bytes compressed(ByteView point) {
    // Expects the 65-byte uncompressed form: 04, 32 bytes of X, 32 bytes of Y. Byte 64 is the last
    // one of Y, and its lowest bit selects 02 for an even Y and 03 for an odd one.
    Bytes out(33);
    out[0] = static_cast<std::uint8_t>(0x02 | (point[64] & 1));
    std::copy(point.begin() + 1, point.begin() + 33, out.begin() + 1);
    return out;
}

// Every test first shows that an envelope opens and then that altered or mismatched ones do not,
// or seals mismatched ones directly. Both go through opens, which asks two openers about the same
// text.
class TamperedEnvelopeTest : public ::testing::Test {
protected:
    TamperedEnvelopeTest()
        : service(ServiceOptions{.keyFolder = folder.path() / "keys"}),
          session(service.keys().sessionKeyFor("txn-1")),
          otherSession(service.keys().sessionKeyFor("txn-2")) {}

    // Opens text with the service's keys and with `kv-devserver open --key-dir`; both
    // must agree. True when it opened.
    bool opens(const std::string& text, const std::string& name) {
        // Only a DevServerError counts as a refusal. Any other exception leaves this method and
        // fails the test.
        bool inProcess = true;
        try {
            service.openEnvelope(text);
        } catch (const DevServerError&) {
            inProcess = false;
        }
        std::ostringstream out;
        std::ostringstream err;
        // The command gets nothing from the service but the key folder, so it has to find there
        // the same keys, session keys included. An exit status other than 0 or 1 fails the
        // comparison below in either case.
        const int status = runDevServerCommand({"open", "--key-dir", (folder.path() / "keys").string(), text}, out, err);
        EXPECT_EQ(status, inProcess ? 0 : 1) << name << ": " << err.str();
        return inProcess;
    }

    // A v2 frame to the RSA key whose wrapped key begins with a zero byte, so that a
    // frame without that byte names the same number.
    Bytes rsaFrameWithLeadingZero() {
        const Recipient rsa = recipientOf(*service.keys().rsaKey());
        const FrameLayout at(rsa);
        // Sealing is randomized, and roughly one wrapped key in 256 or better starts with a zero
        // byte. A few hundred attempts usually suffice, and 10,000 make a miss practically
        // impossible.
        for (int attempt = 0; attempt < 10'000; ++attempt) {
            Bytes frame = sealV2Frame(payload, rsa);
            if (frame[at.materialAt] == 0) {
                return frame;
            }
        }
        ADD_FAILURE() << "no wrapped key with a leading zero byte";
        // Callers must check for this empty frame before they index into it.
        return {};
    }

    // Members are built in this order and destroyed in reverse: the service keeps its keys inside
    // folder, and both session grants come from the service.
    TemporaryFolder folder;
    ReferenceService service;
    SessionKeyGrant session;
    SessionKeyGrant otherSession;
};

using Tamper = std::pair<const char*, std::function<Bytes(const Bytes&)>>;

// The alterations cover the header fields, the key material and the ciphertext, and two cuts
// shorten the frame. Some give values that are valid elsewhere, such as another session's key
// identifier, so a lookup that succeeds must not be enough to open the envelope.
TEST_F(TamperedEnvelopeTest, V2ToASessionKeyWithOneHeaderFieldAlteredIsRefused) {
    const Recipient recipient = recipientOf(*session.key, session.sessionId);
    const FrameLayout at(recipient);
    const Bytes good = sealV2Frame(payload, recipient);
    // Lambdas that write into the frame take it by value, so good stays as sealed for the next
    // case. Lowering the material length by one turns 65 into 64, which makes the last byte of the
    // point count as ciphertext.
    const std::vector<Tamper> cases = {
        {"magic", [](Bytes f) { f[0] = 0xA4; return f; }},
        {"version", [](Bytes f) { f[1] = 0x02; return f; }},
        {"algorithm byte RSA", [](Bytes f) { f[2] = 0; return f; }},
        {"algorithm byte 2", [](Bytes f) { f[2] = 2; return f; }},
        {"key identifier, one digit", [&](Bytes f) { f[at.keyIdAt + 3] ^= 1; return f; }},
        {"key identifier of the RSA key", [&](const Bytes& f) { return withIdentifier(f, 3, service.keys().rsaKey()->keyId()); }},
        {"key identifier of another session's key", [&](const Bytes& f) { return withIdentifier(f, 3, otherSession.key->keyId()); }},
        {"key identifier empty", [&](const Bytes& f) { return withIdentifier(f, 3, ""); }},
        {"session identifier, one character", [&](Bytes f) { f[at.sessionAt + 5] ^= 1; return f; }},
        {"session identifier of another session", [&](const Bytes& f) { return withIdentifier(f, at.sessionLengthAt, otherSession.sessionId); }},
        {"session identifier removed", [&](const Bytes& f) { return withIdentifier(f, at.sessionLengthAt, ""); }},
        {"nonce bit", [&](Bytes f) { f[at.nonceAt] ^= 1; return f; }},
        {"tag bit", [&](Bytes f) { f[at.tagAt] ^= 1; return f; }},
        {"key material length one less", [&](Bytes f) { f[at.materialLengthAt + 1] -= 1; return f; }},
        {"ephemeral point compressed", [&](const Bytes& f) {
             // This names the same point in 33 bytes instead of 65, with the length field
             // adjusted. The mathematics would still work out, so the refusal has to come from the
             // encoding alone.
             return withMaterial(f, at, compressed(ByteView(f).subspan(at.materialAt, 65)));
         }},
        {"ephemeral point off the curve", [&](Bytes f) { f[at.materialAt + 10] ^= 1; return f; }},
        {"ciphertext bit", [](Bytes f) { f.back() ^= 1; return f; }},
        {"cut inside the header", [](const Bytes& f) { return Bytes(f.begin(), f.begin() + 10); }},
        {"cut inside the key material", [&](const Bytes& f) { return Bytes(f.begin(), f.begin() + static_cast<long>(at.materialAt + 20)); }},
    };
    // The untouched frame must open first; otherwise the refusals below could have a cause
    // unrelated to the alteration.
    EXPECT_TRUE(opens(base64Encode(good), "as sealed"));
    for (const auto& [name, tamper] : cases) {
        EXPECT_FALSE(opens(base64Encode(tamper(good)), name)) << name;
    }
}

// The recipient here is a key without a session, so the session field is empty and adding an
// identifier is itself an alteration.
TEST_F(TamperedEnvelopeTest, V2ToAKeyByIdentifierWithOneHeaderFieldAlteredIsRefused) {
    const Recipient rsa = recipientOf(*service.keys().rsaKey());
    const FrameLayout at(rsa);
    // The leading zero is needed for the case that removes it; the other cases would work with any
    // RSA frame.
    const Bytes good = rsaFrameWithLeadingZero();
    // The lambdas and the splices index far into the frame, so an empty one must end the test
    // here.
    ASSERT_FALSE(good.empty());
    const std::vector<Tamper> cases = {
        {"algorithm byte ECIES", [](Bytes f) { f[2] = 1; return f; }},
        {"key identifier, one digit", [&](Bytes f) { f[at.keyIdAt] ^= 1; return f; }},
        {"key identifier of the P-256 key", [&](const Bytes& f) { return withIdentifier(f, 3, service.keys().p256Key()->keyId()); }},
        {"session identifier added", [&](const Bytes& f) { return withIdentifier(f, at.sessionLengthAt, session.sessionId); }},
        {"wrapped key without its leading zero byte", [&](const Bytes& f) {
             // Keeps bytes 1 to 511 of the 512-byte wrapped key. Read as a big-endian number the
             // value is unchanged, so only a check of the exact length can tell the two apart.
             return withMaterial(f, at, Bytes(f.begin() + static_cast<long>(at.materialAt + 1),
                                              f.begin() + static_cast<long>(at.materialAt + 512)));
         }},
        {"wrapped key bit", [&](Bytes f) { f[at.materialAt + 100] ^= 1; return f; }},
    };
    EXPECT_TRUE(opens(base64Encode(good), "as sealed"));
    for (const auto& [name, tamper] : cases) {
        EXPECT_FALSE(opens(base64Encode(tamper(good)), name)) << name;
    }
}

// These envelopes are sealed this way from the start, so no byte is damaged afterwards. In the
// first, header and metadata name different sessions; in the second, only the metadata names one.
TEST_F(TamperedEnvelopeTest, V2WhoseMetadataNamesAnotherSessionIsRefused) {
    const std::string other = otherSession.sessionId;
    EXPECT_FALSE(opens(sealV2(payload, recipientOf(*session.key, session.sessionId), &other), "session key"));
    EXPECT_FALSE(opens(sealV2(payload, recipientOf(*service.keys().rsaKey()), &other), "RSA key"));
    // Header and metadata agree here, since both leave the session empty. It is refused because a
    // session key may not be used without naming its session.
    EXPECT_FALSE(opens(sealV2(payload, recipientOf(*session.key)), "session key named by identifier alone"));
}

using V1Tamper = std::pair<const char*, std::function<void(Value&)>>;

// The v1 form is JSON, so the cases edit members instead of bytes. They change types, lengths and
// names, and also combine members that belong to different algorithms.
TEST_F(TamperedEnvelopeTest, V1WithOneFieldAlteredIsRefused) {
    const auto& rsa = *service.keys().rsaKey();
    const auto& p256 = *service.keys().p256Key();
    // Seals until the wrapped key starts with a zero byte, for the same reason as in the v2 test.
    // If none turns up, the result is not an object, which the assertion before the loop catches.
    const Value goodRsa = [&] {
        for (int attempt = 0; attempt < 10'000; ++attempt) {
            Value envelope = *parseJson(sealV1("{}", rsa.spkiB64(), "t", false));
            if ((*base64Decode(envelope["enc_key"].get<std::string>()))[0] == 0) {
                return envelope;
            }
        }
        ADD_FAILURE() << "no wrapped key with a leading zero byte";
        return Value();
    }();
    const Value goodEcies = *parseJson(sealV1("{}", p256.spkiB64(), "t", true));
    // A genuine ephemeral point, used in two ways: added to the RSA envelope as a member that does
    // not belong there, and rewritten in compressed form for the ECIES one.
    const Bytes point = *base64Decode(goodEcies["epk"].get<std::string>());
    // Each case points to the envelope it starts from, so both must outlive this list. The version
    // 1.0 is refused although it equals 1, and an alg without the "+A256GCM" ending counts as
    // unknown.
    const std::vector<std::pair<const Value*, V1Tamper>> cases = {
        {&goodRsa, {"v 2", [](Value& e) { e["v"] = 2; }}},
        {&goodRsa, {"v as text", [](Value& e) { e["v"] = "1"; }}},
        {&goodRsa, {"v as a real number", [](Value& e) { e["v"] = 1.0; }}},
        {&goodRsa, {"unknown alg", [](Value& e) { e["alg"] = "RSA-OAEP-256"; }}},
        {&goodRsa, {"ECIES alg for an RSA key", [](Value& e) { e["alg"] = "ECIES-P256+A256GCM"; }}},
        {&goodRsa, {"unknown key", [](Value& e) { e["key_id"] = "ffffffffffffffff"; }}},
        {&goodRsa, {"key identifier of the P-256 key", [&](Value& e) { e["key_id"] = p256.keyId(); }}},
        {&goodRsa, {"iv of 16 bytes", [](Value& e) { e["iv"] = base64Encode(Bytes(16, 7)); }}},
        {&goodRsa, {"iv not base64", [](Value& e) { e["iv"] = "***"; }}},
        {&goodRsa, {"tag cut to 12 bytes", [](Value& e) {
             // GCM itself also permits tags of 12 bytes, and the shortened tag is a true prefix of
             // the full one. The opener must therefore insist on the full length.
             Bytes tag = *base64Decode(e["tag"].get<std::string>());
             tag.resize(12);
             e["tag"] = base64Encode(tag);
         }}},
        {&goodRsa, {"tag missing", [](Value& e) { e.erase("tag"); }}},
        {&goodRsa, {"wrapped key without its leading zero byte", [](Value& e) {
             // Drops the zero byte in front, which leaves the number the same but one byte short
             // of the key's size.
             const Bytes wrapped = *base64Decode(e["enc_key"].get<std::string>());
             e["enc_key"] = base64Encode(Bytes(wrapped.begin() + 1, wrapped.end()));
         }}},
        {&goodRsa, {"ephemeral key beside the wrapped key", [&](Value& e) { e["epk"] = base64Encode(point); }}},
        {&goodRsa, {"altered ciphertext", [](Value& e) { e["ciphertext"] = base64Encode(std::string_view("xx")); }}},
        {&goodEcies, {"RSA alg for a P-256 key", [](Value& e) { e["alg"] = "RSA-OAEP-256+A256GCM"; }}},
        {&goodEcies, {"ephemeral point compressed", [&](Value& e) { e["epk"] = base64Encode(compressed(point)); }}},
        {&goodEcies, {"wrapped key beside the ephemeral key", [](Value& e) { e["enc_key"] = base64Encode(Bytes(512, 1)); }}},
    };
    // Must come before the loop, because the cases decode members of goodRsa without checking that
    // they exist.
    ASSERT_TRUE(goodRsa.is_object());
    EXPECT_TRUE(opens(goodRsa.dump(), "RSA as sealed"));
    EXPECT_TRUE(opens(goodEcies.dump(), "ECIES as sealed"));
    for (const auto& [good, tamper] : cases) {
        // Works on a copy, so alterations do not add up from one case to the next.
        Value envelope = *good;
        tamper.second(envelope);
        EXPECT_FALSE(opens(envelope.dump(), tamper.first)) << tamper.first;
    }
    // Text that is neither of the two forms must end in an ordinary refusal from both openers, and
    // so must text with nothing in it but white space.
    EXPECT_FALSE(opens("not base64!", "neither JSON nor base64"));
    EXPECT_FALSE(opens("  \n", "white space only"));
}

}  // namespace
}  // namespace kestrovan::devserver::testing
