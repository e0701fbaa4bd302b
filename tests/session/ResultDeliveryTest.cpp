/*
 * Checks what a host receives for a finished result under each way of delivering it. The
 * configuration selects a form, and deliveryResult takes that form with its keys and payload
 * context and hands back a reshaped result. The early tests call the shaping functions directly
 * with placeholder texts such as "ENV" and "V1", so they need no cryptography. The later ones go
 * through deliveryResult with real keys, and for the sealed form they open the envelope again to
 * compare its contents with what stays visible outside.
 */
#include "KestrovanLive/session/ResultDelivery.h"

#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/shared/KestrovanError.h"
#include "tests/service/CryptoTestKit.h"
#include "tests/session/TestConfig.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using Frames = std::vector<std::string>;

// A result with most fields filled, so that a form which drops a field or lets one through is
// noticed. The error code and the result's own payload text are absent unless a test passes them,
// and the encrypted payload stays empty because adding it is the job of the code under test.
KestrovanResult verdict(std::optional<std::string> errorCode = std::nullopt,
                        std::optional<std::string> payloadJson = std::nullopt) {
    return KestrovanResult("not_live", false, 42, "SELFIE", {"F1", "F2"}, std::move(errorCode),
                           R"({"outcome":"not_live"})", "standard", std::move(payloadJson), std::nullopt, "subject-1",
                           "req-1");
}

// A failure that carries an error code but no images, score, raw reply or identifiers. It drives
// the cases where a request id has nothing to come from.
KestrovanResult withoutRequest() {
    return KestrovanResult("error", false, std::nullopt, std::nullopt, {}, "timeout", std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Varies the two settings that the choice of form is tested against. Passing no security section
// is a case of its own, distinct from a section with encryption switched off.
KestrovanConfig configWith(std::optional<SecurityConfig> security, bool imagesOnly) {
    return testing::testConfig("https://svc.example", imagesOnly, std::move(security));
}

// Starts from the defaults and changes the one switch, so the other security settings stay equal
// between the cases.
SecurityConfig protection(bool on) {
    SecurityConfig security = SecurityConfig::defaults();
    security.responseEncryption = on;
    return security;
}

/// No identifiers, raw reply or assurance.
void expectBare(const KestrovanResult& r, const char* what) {
    EXPECT_FALSE(r.rawJson()) << what;
    EXPECT_FALSE(r.subjectId()) << what;
    EXPECT_FALSE(r.requestId()) << what;
}

TEST(DeliveryForm, ChosenByTheConfiguration) {
    // Response encryption outranks images-only: with both on, the form is still sealed. A missing
    // security section counts as encryption off, so the images-only flag then decides between the
    // other two forms.
    EXPECT_EQ(deliveryFormFor(configWith(protection(true), true)), DeliveryForm::sealed);
    EXPECT_EQ(deliveryFormFor(configWith(protection(true), false)), DeliveryForm::sealed);
    EXPECT_EQ(deliveryFormFor(configWith(protection(false), true)), DeliveryForm::imagesOnly);
    EXPECT_EQ(deliveryFormFor(configWith(std::nullopt, true)), DeliveryForm::imagesOnly);
    EXPECT_EQ(deliveryFormFor(configWith(protection(false), false)), DeliveryForm::plain);
    EXPECT_EQ(deliveryFormFor(configWith(std::nullopt, false)), DeliveryForm::plain);
}

TEST(SealedForm, Cases) {
    struct Case {
        const char* what;
        std::optional<std::string> errorCode;
        // No value here stands for a sealing that failed.
        std::optional<std::string> envelope;
        const char* outcome;
        std::optional<std::string> deliveredCode;
    };
    // With an envelope, the outcome depends on the error code: none gives "captured", and a code
    // gives "error" and is kept. Without an envelope the outcome is "error" and encryptionFailed
    // takes the place of whatever code was there, so "timeout" is lost in the last case.
    const Case cases[] = {
        {"sealed verdict", std::nullopt, "ENV", "captured", std::nullopt},
        {"sealed failure keeps its code", "timeout", "ENV", "error", "timeout"},
        {"sealing failed", std::nullopt, std::nullopt, "error", KestrovanError::encryptionFailed},
        {"sealing failed replaces the code", "timeout", std::nullopt, "error", KestrovanError::encryptionFailed},
    };
    for (const auto& c : cases) {
        const KestrovanResult r = sealedForm(verdict(c.errorCode), c.envelope);
        EXPECT_EQ(r.outcome(), c.outcome) << c.what;
        EXPECT_FALSE(r.isLive()) << c.what;
        // The input has a score of 42 and the outcome not_live. Neither may show beside the
        // envelope, while the images do stay outside it.
        EXPECT_FALSE(r.score()) << c.what;
        EXPECT_EQ(r.selfieImageB64(), "SELFIE") << c.what;
        EXPECT_EQ(r.frameImagesB64(), (Frames{"F1", "F2"})) << c.what;
        EXPECT_EQ(r.errorCode(), c.deliveredCode) << c.what;
        EXPECT_FALSE(r.assurance()) << c.what;
        EXPECT_FALSE(r.payloadJson()) << c.what;
        EXPECT_EQ(r.encryptedPayload(), c.envelope) << c.what;
        expectBare(r, c.what);
    }
}

TEST(ImagesOnlyForm, CarriesImagesAndIdentifiersButNoVerdict) {
    const KestrovanResult r = imagesOnlyForm(verdict(), "subject-1");
    // The input's not_live is replaced by a neutral word, and the score of 42 is dropped with it.
    EXPECT_EQ(r.outcome(), "captured");
    EXPECT_FALSE(r.isLive());
    EXPECT_FALSE(r.score());
    EXPECT_EQ(r.selfieImageB64(), "SELFIE");
    EXPECT_EQ(r.frameImagesB64(), (Frames{"F1", "F2"}));
    EXPECT_FALSE(r.rawJson() || r.assurance() || r.encryptedPayload() || r.errorCode());
    EXPECT_EQ(r.subjectId(), "subject-1");
    EXPECT_EQ(r.requestId(), "req-1");
    const auto payload = parseJson(r.payloadJson().value_or(""));
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["user_id"], "subject-1");
    EXPECT_EQ((*payload)["request_id"], "req-1");
    EXPECT_EQ((*payload)["liveliness_images"].size(), 2u);
    // The payload text is a second place where the verdict could slip out, so it is checked apart
    // from the result's own fields.
    EXPECT_FALSE(payload->contains("outcome"));

    // An empty subject id still counts as given and is delivered as "". A missing request id is
    // different: it stays absent in the result and its key is left out of the payload text. The
    // error code survives, and the outcome stays "error" instead of becoming "captured".
    const KestrovanResult failed = imagesOnlyForm(withoutRequest(), "");
    EXPECT_EQ(failed.outcome(), "error");
    EXPECT_EQ(failed.errorCode(), "timeout");
    EXPECT_EQ(failed.subjectId(), "");
    EXPECT_FALSE(failed.requestId());
    EXPECT_FALSE(parseJson(failed.payloadJson().value_or(""))->contains("request_id"));
}

TEST(PlainForm, WithoutATenantKey) {
    // The first flag says whether there is a tenant key, the second whether just the encrypted
    // result is wanted. Without a key, both the envelope text and the second flag have no effect.
    // The raw reply stays in this form, but the subject and request ids are removed.
    const KestrovanResult r = plainForm(verdict(), "PAYLOAD", false, "IGNORED", true);
    EXPECT_EQ(r.outcome(), "not_live");
    EXPECT_EQ(r.score(), 42);
    EXPECT_EQ(r.selfieImageB64(), "SELFIE");
    EXPECT_EQ(r.rawJson(), R"({"outcome":"not_live"})");
    EXPECT_EQ(r.assurance(), "standard");
    EXPECT_EQ(r.payloadJson(), "PAYLOAD");
    EXPECT_FALSE(r.encryptedPayload());
    EXPECT_FALSE(r.subjectId() || r.requestId());
}

TEST(PlainForm, WithATenantKey) {
    // When the plain payload may go out too, the envelope is simply added beside it and the score
    // stays readable.
    const KestrovanResult both = plainForm(verdict(), "PAYLOAD", true, "V1", false);
    EXPECT_EQ(both.payloadJson(), "PAYLOAD");
    EXPECT_EQ(both.encryptedPayload(), "V1");
    EXPECT_EQ(both.score(), 42);

    // A failed sealing is tolerated here, because the plain payload still reaches the host: the
    // outcome is unchanged and no error code is set.
    const KestrovanResult missing = plainForm(verdict(), "PAYLOAD", true, std::nullopt, false);
    EXPECT_EQ(missing.outcome(), "not_live");
    EXPECT_FALSE(missing.encryptedPayload());
    EXPECT_FALSE(missing.errorCode());

    // With encrypted-only delivery the outcome word and the assurance stay readable, while score,
    // images, payload text, raw reply and identifiers are removed.
    const KestrovanResult only = plainForm(verdict(), "PAYLOAD", true, "V1", true);
    EXPECT_EQ(only.outcome(), "not_live");
    EXPECT_FALSE(only.isLive());
    EXPECT_FALSE(only.score() || only.selfieImageB64() || only.payloadJson() || only.errorCode());
    EXPECT_TRUE(only.frameImagesB64().empty());
    EXPECT_EQ(only.assurance(), "standard");
    EXPECT_EQ(only.encryptedPayload(), "V1");
    expectBare(only, "v1 only");

    // Here the envelope was the one carrier of the details, so its loss turns the result into an
    // error. Compare the tolerated failure above, which differs in the last flag alone.
    const KestrovanResult failed = plainForm(verdict(), "PAYLOAD", true, std::nullopt, true);
    EXPECT_EQ(failed.outcome(), "error");
    EXPECT_FALSE(failed.isLive());
    EXPECT_EQ(failed.errorCode(), KestrovanError::encryptionFailed);
    EXPECT_EQ(failed.assurance(), "standard");
    EXPECT_FALSE(failed.encryptedPayload() || failed.payloadJson() || failed.selfieImageB64());
}

TEST(PlainForm, ResultWithAPayloadTextGoesAsItCame) {
    // The result's own text wins over "PAYLOAD", and the whole result passes through untouched.
    // The identifiers, which this form otherwise clears, are kept, and "V1" is not attached
    // although a tenant key and encrypted-only delivery are both set.
    const KestrovanResult r = plainForm(verdict(std::nullopt, "MINE"), "PAYLOAD", true, "V1", true);
    EXPECT_EQ(r.payloadJson(), "MINE");
    EXPECT_EQ(r.subjectId(), "subject-1");
    EXPECT_EQ(r.requestId(), "req-1");
    EXPECT_FALSE(r.encryptedPayload());
}

TEST(SealedPayload, ChoiceAndTransaction) {
    // A payload text brought by the result is used as it is; otherwise one is built from the
    // result's fields.
    EXPECT_EQ(sealedPayloadText(verdict(std::nullopt, "MINE"), {}, "s"), "MINE");
    const auto built = parseJson(sealedPayloadText(verdict(), {}, "s"));
    ASSERT_TRUE(built);
    EXPECT_EQ((*built)["type"], "liveness");
    EXPECT_EQ((*built)["outcome"], "not_live");

    // The request id comes first, and the subject id stands in when the result has none.
    EXPECT_EQ(sealTransactionId(verdict(), "subject-1"), "req-1");
    EXPECT_EQ(sealTransactionId(withoutRequest(), "subject-1"), "subject-1");
}

TEST(WithFrames, ReplacesOnlyTheFrames) {
    const KestrovanResult r = withFrames(verdict(), {"small"});
    EXPECT_EQ(r.frameImagesB64(), Frames{"small"});
    EXPECT_EQ(r.selfieImageB64(), "SELFIE");
    EXPECT_EQ(r.requestId(), "req-1");
    EXPECT_EQ(r.score(), 42);
}

TEST(DeliveryResult, SealedEnvelopeHoldsTheVerdictWithoutImages) {
    const auto& key = testkit::p256();
    DeliveryInputs inputs;
    inputs.form = DeliveryForm::sealed;
    inputs.subjectId = "subject-1";
    // The private half of this key stays with the test, which uses it below to open the envelope.
    inputs.v2Key = ResolvedEncKey{"kid-1", key.spkiB64, "ECIES-P256", "sess-1"};
    inputs.payload.lastDevice = {{"platform", "linux"}};

    const KestrovanResult r = deliveryResult(verdict(), inputs);
    EXPECT_EQ(r.outcome(), "captured");
    EXPECT_FALSE(r.payloadJson());
    EXPECT_EQ(r.selfieImageB64(), "SELFIE");  // images travel beside the envelope
    ASSERT_TRUE(r.encryptedPayload());

    // The envelope is undone from the outside in: Base64, then the frame, then decryption, then
    // JSON. Each step is asserted because the next one dereferences its result.
    const auto frameBytes = base64Decode(*r.encryptedPayload());
    ASSERT_TRUE(frameBytes);
    const auto frame = testkit::parseV2(*frameBytes);
    ASSERT_TRUE(frame);
    const auto plain = testkit::openV2(*frame, key.pair.get());
    ASSERT_TRUE(plain);
    const auto sealed = parseJson(*plain);
    ASSERT_TRUE(sealed);
    // The request id is used although the inputs carry a subject id as well.
    EXPECT_EQ((*sealed)["meta"]["transactionId"], "req-1");
    EXPECT_EQ((*sealed)["meta"]["sdkVersion"], "ios-2.0.0-beta.69");
    const Value& payload = (*sealed)["result"];
    // The real verdict is found inside the envelope, while the outcome outside reads "captured".
    EXPECT_EQ(payload["outcome"], "not_live");
    EXPECT_EQ(payload["score"], 42);
    // Stripping takes out the image data but keeps the entry and its type, so a reader can still
    // tell that a selfie existed and count the two frames.
    EXPECT_EQ(payload["selfie_image"], (Value{{"image_type", "image_type_2"}}));
    ASSERT_EQ(payload["liveliness_images"].size(), 2u);
    for (const auto& image : payload["liveliness_images"]) EXPECT_FALSE(image.contains("image"));
    EXPECT_EQ(payload["device"]["platform"], "linux");
}

// A result that brings its own payload text has that text sealed, without its images.
TEST(DeliveryResult, SealedOwnPayloadTextLosesItsImages) {
    const auto& key = testkit::rsa2048();
    DeliveryInputs inputs;
    inputs.form = DeliveryForm::sealed;
    // The previous test seals to an elliptic curve key; this one takes the RSA route.
    inputs.v2Key = ResolvedEncKey{"kid-1", key.spkiB64, "RSA-4096", ""};
    const std::string own =
        R"({"best_face_image":"B","selfie_image":{"image":"S","image_type":"t"},"liveliness_images":[{"image":"F"}],"z":0})";

    const KestrovanResult r = deliveryResult(verdict(std::nullopt, own), inputs);
    ASSERT_TRUE(r.encryptedPayload());
    const auto frame = testkit::parseV2(*base64Decode(*r.encryptedPayload()));
    ASSERT_TRUE(frame);
    const auto plain = testkit::openV2(*frame, key.pair.get());
    ASSERT_TRUE(plain);
    // The text has no outcome but has an extra key, z, so a payload rebuilt from the result's
    // fields would not match. Comparing as text also makes the order of the keys count.
    EXPECT_EQ(toJson(parseJson(*plain)->at("result")), stripImagesFromJSON(own));
}

TEST(DeliveryResult, SealedWithoutAKeyFails) {
    DeliveryInputs inputs;
    inputs.form = DeliveryForm::sealed;
    // No key was put into the inputs. The failure comes back as an error result that still carries
    // the selfie and both frames, not as an exception.
    const KestrovanResult r = deliveryResult(verdict(), inputs);
    EXPECT_EQ(r.outcome(), "error");
    EXPECT_EQ(r.errorCode(), KestrovanError::encryptionFailed);
    EXPECT_EQ(r.selfieImageB64(), "SELFIE");
    EXPECT_EQ(r.frameImagesB64().size(), 2u);
    EXPECT_FALSE(r.encryptedPayload());
}

TEST(DeliveryResult, SealedWithABadKeyFails) {
    DeliveryInputs inputs;
    inputs.form = DeliveryForm::sealed;
    inputs.v2Key = ResolvedEncKey{"kid", "bm90IGEga2V5", "ECIES-P256", ""};
    // A key that is present but unusable ends with the same code as a missing one.
    EXPECT_EQ(deliveryResult(verdict(), inputs).errorCode(), KestrovanError::encryptionFailed);
}

TEST(DeliveryResult, PlainWithATenantKeySealsThePayload) {
    DeliveryInputs inputs;
    inputs.form = DeliveryForm::plain;
    inputs.v1Recipient = V1Recipient{"tenant-1", testkit::p256().spkiB64, "ECIES-P256"};
    const KestrovanResult r = deliveryResult(verdict(), inputs);
    ASSERT_TRUE(r.encryptedPayload());
    // This envelope is itself JSON text, unlike the sealed form's, which is a Base64 frame.
    const auto envelope = parseJson(*r.encryptedPayload());
    ASSERT_TRUE(envelope);
    EXPECT_EQ((*envelope)["v"], 1);
    EXPECT_EQ((*envelope)["tenant_id"], "tenant-1");
    // Encrypted-only delivery has not been asked for yet, so the readable payload travels too.
    ASSERT_TRUE(r.payloadJson());
    EXPECT_EQ((*parseJson(*r.payloadJson()))["outcome"], "not_live");

    inputs.encryptedResultOnly = true;
    // An unknown algorithm name makes the sealing fail. Together with the flag set just before,
    // that has to give an error, not a result silently lacking its envelope.
    inputs.v1Recipient->algorithm = "NOPE";
    const KestrovanResult failed = deliveryResult(verdict(), inputs);
    EXPECT_EQ(failed.outcome(), "error");
    EXPECT_EQ(failed.errorCode(), KestrovanError::encryptionFailed);
}

TEST(DeliveryResult, ImagesOnlyAndPlainWithoutKeys) {
    DeliveryInputs inputs;
    inputs.form = DeliveryForm::imagesOnly;
    inputs.subjectId = "subject-1";
    EXPECT_EQ(deliveryResult(verdict(), inputs).subjectId(), "subject-1");

    inputs.form = DeliveryForm::plain;
    inputs.encryptedResultOnly = true;  // no effect without a tenant key
    const KestrovanResult plain = deliveryResult(verdict(), inputs);
    EXPECT_EQ(plain.score(), 42);
    // The payload text is built here by deliveryResult, as the input result brought none.
    EXPECT_TRUE(plain.payloadJson());
    EXPECT_FALSE(plain.encryptedPayload());
}

}  // namespace
}  // namespace kestrovan
