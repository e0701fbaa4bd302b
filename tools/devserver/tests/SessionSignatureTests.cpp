// Checking session-signature records signed by hand.

#include "tools/devserver/lib/Commands.h"
#include "tools/devserver/lib/SessionSignature.h"
#include "tools/devserver/tests/SenderSide.h"
#include "tools/devserver/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace kestrovan::devserver::testing {
namespace {

// The second picture appears twice on purpose: duplicates count in the signature, so leaving one
// of them out must be noticed.
const std::vector<std::string> frames = {fakeJpeg(1), fakeJpeg(2), fakeJpeg(2)};

// The signed text is the nonce, the sorted hex digests joined by commas, and the time, separated
// by bars. Without frames the middle part is empty, which gives "n||-5".
TEST(SessionSignature, MessageSortsTheFrameDigests) {
    EXPECT_EQ(sessionSignatureMessage("n", {}, -5), "n||-5");
    // SHA-256("a") = ca97..., SHA-256("b") = 3e23...: sorted, "b" comes first.
    EXPECT_EQ(sessionSignatureMessage("n", {"a", "b"}, 7),
              "n|3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d,"
              "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb|7");
    EXPECT_EQ(sessionSignatureMessage("n", {"b", "a"}, 7), sessionSignatureMessage("n", {"a", "b"}, 7));
}

TEST(SessionSignature, VerifiesOverTheFramesInAnyOrder) {
    const Value record = signSession("nonce-1", frames, 1'700'000'000'123LL);
    EXPECT_TRUE(verifySessionSignature(record, "nonce-1", frames).valid);
    EXPECT_TRUE(verifySessionSignature(record, "nonce-1", {frames[2], frames[0], frames[1]}).valid);
    // An empty frame list and a negative time are still signed and checked like any others.
    EXPECT_TRUE(verifySessionSignature(signSession("n", {}, -1), "n", {}).valid);
}

// Each case changes the record or what it is checked against, and the exact reason must match. A
// different nonce on either side gives nonce_mismatch rather than signature_mismatch, so the more
// specific reason wins.
TEST(SessionSignature, RefusesWhatDoesNotMatch) {
    const Value good = signSession("nonce-1", frames, 42);
    // Same content as good but signed with another fresh key. Its public key is therefore well
    // formed and fails only as a signature_mismatch, unlike "AAAA", which is refused as
    // public_key.
    const Value other = signSession("nonce-1", frames, 42);
    // The defaults are the signed frames and nonce, so a case that lists only a reason and a
    // change is checked against the original values.
    struct Case {
        const char* reason;
        std::function<void(Value&)> change;
        std::vector<std::string> checkedFrames = frames;
        std::string checkedNonce = "nonce-1";
    };
    // A time of 42.0 or "42" is refused for its type, while 43 has the right type and fails the
    // signature. An empty signature and an absent one share a reason, but a null record and an
    // array do not.
    const std::vector<Case> cases = {
        {"signature_mismatch", [](Value&) {}, {frames[0], frames[1]}},   // a duplicate dropped
        {"signature_mismatch", [](Value&) {}, {frames[0], frames[1], fakeJpeg(3)}},
        {"nonce_mismatch", [](Value&) {}, frames, "nonce-2"},
        {"nonce_mismatch", [](Value& r) { r["nonce"] = "nonce-2"; }},
        {"signature_mismatch", [](Value& r) { r["signed_at"] = 43; }},
        {"signed_at", [](Value& r) { r["signed_at"] = 42.0; }},
        {"signed_at", [](Value& r) { r["signed_at"] = "42"; }},
        {"alg", [](Value& r) { r["alg"] = "ES384"; }},
        {"public_key", [](Value& r) { r["public_key"] = "AAAA"; }},
        {"signature_mismatch", [&](Value& r) { r["public_key"] = other["public_key"]; }},
        {"signature_encoding", [](Value& r) { r["signature"] = ""; }},
        {"signature_encoding", [](Value& r) { r.erase("signature"); }},
        {"missing", [](Value& r) { r = nullptr; }},
        {"not_an_object", [](Value& r) { r = Value::array(); }},
    };
    for (const auto& c : cases) {
        Value record = good;
        c.change(record);
        const SignatureCheck check = verifySessionSignature(record, c.checkedNonce, c.checkedFrames);
        EXPECT_FALSE(check.valid) << c.reason;
        EXPECT_EQ(check.reason, c.reason);
    }
}

// The exit status is 0 for a valid signature, 1 for an invalid one and 2 when the file argument is
// left out.
TEST(SessionSignature, CommandChecksASavedVerifyBody) {
    TemporaryFolder folder;
    const auto file = folder.path() / "verify.json";
    Value body = verifyBody("req_1", "nonce-9", frames);
    // The unnamed stream closes at the end of this statement, so the whole body is on disk before
    // the command reads it.
    std::ofstream(file) << body.dump();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runDevServerCommand({"verify-signature", file.string()}, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "valid\n");

    // The picture changes after signing while the record stays the same, so only the frame digests
    // disagree.
    body["frames"][1]["image_b64"] = fakeJpeg(7);
    std::ofstream(file) << body.dump();
    std::ostringstream out2;
    EXPECT_EQ(runDevServerCommand({"verify-signature", file.string()}, out2, err), 1);
    EXPECT_EQ(out2.str(), "invalid: signature_mismatch\n");
    EXPECT_EQ(runDevServerCommand({"verify-signature"}, out2, err), 2);
}

}  // namespace
}  // namespace kestrovan::devserver::testing
