/*
 * Checks how a verify reply and the local signals become the final outcome, the texts and cue
 * shown to the user, and the result given to the host. decideOutcome() takes the reply and an
 * OutcomeInputs and returns an OutcomeDecision; verdictResult() then combines that decision with
 * the same reply and the captured images. capturedResult() needs no reply at all. Malformed
 * replies are part of the contract: a missing or wrongly typed field leads to a defined fallback.
 */
#include "KestrovanLive/session/OutcomeRules.h"

#include "KestrovanLive/shared/Localization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace kestrovan {
namespace {

Value reply(const char* outcome, double score) { return Value{{"outcome", outcome}, {"score", score}}; }

// The defaults describe a session without objections, so signals(0, 0) rejects nothing and a row
// names only the signals it is about.
OutcomeInputs signals(std::int64_t padCount, float padScore, bool gatePass = true, bool imagesOnly = false) {
    OutcomeInputs inputs;
    inputs.padCount = padCount;
    inputs.padScore = padScore;
    inputs.gatePass = gatePass;
    inputs.imagesOnly = imagesOnly;
    return inputs;
}

// The rows pin the PAD rule from both sides: it rejects from 8 frames and a score of 0.65 upward,
// so 7 frames at 0.9 or 8 frames at 0.649 leave the verdict live. PAD and depth can only turn live
// into not_live; referred keeps its outcome even when both object. If both reject a live reply,
// the PAD hint is shown.
TEST(OutcomeRules, VerdictTable) {
    struct Case {
        const char* what;
        Value reply;
        OutcomeInputs inputs;
        const char* finalOutcome;
        const char* bigKey;
        std::optional<std::string> hintKey;
        // Compared only in rows without a hintKey, where the hint is finished text and not a key
        // to look up.
        std::string literalHint;
        DoneCue cue;
        bool pause;
    };
    const Case cases[] = {
        {"PAD rejects live", reply("live", 0.87), signals(12, 0.7f), "not_live", "not_verified", "pad_failed", "",
         DoneCue::doubleHaptic, false},
        {"seven PAD frames are not enough", reply("live", 0.87), signals(7, 0.9f), "live", "verified", std::nullopt,
         "Outcome: live", DoneCue::success, true},
        {"PAD score exactly 0.65 rejects", reply("live", 0.9), signals(8, 0.65f), "not_live", "not_verified",
         "pad_failed", "", DoneCue::doubleHaptic, false},
        {"PAD score just below 0.65", reply("live", 0.9), signals(8, 0.649f), "live", "verified", std::nullopt,
         "Outcome: live", DoneCue::success, true},
        {"depth rejects live", reply("live", 0.9), signals(0, 0, false), "not_live", "not_verified", "depth_failed",
         "", DoneCue::doubleHaptic, false},
        {"both reject: PAD text", reply("live", 0.9), signals(20, 0.99f, false), "not_live", "not_verified",
         "pad_failed", "", DoneCue::doubleHaptic, false},
        {"referred passes through a failing depth gate", reply("referred", 0.4), signals(20, 0.99f, false),
         "referred", "not_verified", std::nullopt, "Outcome: referred", DoneCue::doubleHaptic, false},
        {"unexpected outcome passes through", reply("maybe", 0.4), signals(0, 0), "maybe", "not_verified",
         std::nullopt, "Outcome: maybe", DoneCue::doubleHaptic, false},
        {"no outcome", Value{{"score", 0.5}}, signals(0, 0), "error", "not_verified", std::nullopt, "Outcome: error",
         DoneCue::doubleHaptic, false},
        {"outcome not a text", Value{{"outcome", true}}, signals(0, 0), "error", "not_verified", std::nullopt,
         "Outcome: error", DoneCue::doubleHaptic, false},
        {"reply not an object", Value::array({"live"}), signals(0, 0), "error", "not_verified", std::nullopt,
         "Outcome: error", DoneCue::doubleHaptic, false},
        {"images only hides a not_live verdict", reply("not_live", 0.1), signals(0, 0, true, true), "not_live",
         "captured", std::nullopt, "", DoneCue::success, true},
        {"images only with a PAD rejection", reply("live", 0.9), signals(12, 0.7f, true, true), "not_live",
         "captured", std::nullopt, "", DoneCue::success, true},
    };
    for (const auto& c : cases) {
        const OutcomeDecision d = decideOutcome(c.reply, c.inputs);
        EXPECT_EQ(d.finalOutcome, c.finalOutcome) << c.what;
        // In images-only mode the user sees "captured" whatever the verdict is, while finalOutcome
        // still holds the real one, such as not_live.
        EXPECT_EQ(d.shownOutcome, c.inputs.imagesOnly ? "captured" : c.finalOutcome) << c.what;
        EXPECT_EQ(d.bigKey, c.bigKey) << c.what;
        EXPECT_EQ(d.hintKey, c.hintKey) << c.what;
        if (!c.hintKey) {
            EXPECT_EQ(d.hint(), c.literalHint) << c.what;
        }
        EXPECT_EQ(d.cue, c.cue) << c.what;
        // In every row the pause goes together with the success cue; outcomes shown as not
        // verified are delivered without it.
        EXPECT_EQ(d.pauseBeforeDelivery, c.pause) << c.what;
    }
}

TEST(OutcomeRules, ScoreIsTruncatedTimes100) {
    struct Case {
        const char* what;
        Value reply;
        std::int64_t expected;
    };
    // Truncation makes binary rounding visible: 0.29 * 100 is 28.999999999999996 as a double and
    // gives 28, and -0.015 gives -1.5 and then -1. Values beyond the 64-bit range must be clamped
    // before the cast, because converting an out-of-range double to an integer is undefined in
    // C++.
    const Case cases[] = {
        {"0.29 is just below 29", {{"score", 0.29}}, 28},
        {"0.5", {{"score", 0.5}}, 50},
        {"integer 1", {{"score", 1}}, 100},
        {"0.87", {{"score", 0.87}}, 87},
        {"negative truncates toward zero", {{"score", -0.015}}, -1},
        {"no score", {{"outcome", "live"}}, 0},
        {"score as text", {{"score", "0.9"}}, 0},
        {"score as Boolean", {{"score", true}}, 0},
        {"score null", {{"score", nullptr}}, 0},
        {"huge score saturates", {{"score", 1e300}}, std::numeric_limits<std::int64_t>::max()},
        {"huge negative score saturates", {{"score", -1e300}}, std::numeric_limits<std::int64_t>::min()},
        {"largest integer", {{"score", std::numeric_limits<std::uint64_t>::max()}},
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replyScore(c.reply), c.expected) << c.what;
        // Most of these replies carry no outcome and so decide to "error", yet the score must
        // still come through unchanged.
        EXPECT_EQ(decideOutcome(c.reply, {}).score, c.expected) << c.what;
    }
}

TEST(OutcomeRules, FlowDoneExtra) {
    // PAD and depth both reject here. The PAD text wins on screen, but the log record must still
    // report depth_reject as true.
    OutcomeInputs inputs = signals(12, 0.7f, false);
    inputs.depth = DepthSignal(false, 0.004f);
    inputs.uxTimeouts = 3;
    inputs.uxSwaps = 1;
    const OutcomeDecision d = decideOutcome(reply("live", 0.87), inputs);
    // Compares the serialized text, so key order counts too. The relief is a float widened to
    // double, which prints more digits than 0.004, hence the expected number is produced by the
    // same cast and dump.
    EXPECT_EQ(toJson(d.flowDoneExtra),
              R"({"score":87,"timeouts":3,"swaps":1,"depth_reject":true,"depth_relief":)" +
                  Value(static_cast<double>(0.004f)).dump() + "}");

    // Without a depth signal the record keeps both depth keys, with 0.0 and false, so log readers
    // need not handle missing ones.
    const OutcomeDecision noDepth = decideOutcome(reply("live", 0.5), {});
    EXPECT_EQ(noDepth.flowDoneExtra["depth_relief"], 0.0);
    EXPECT_EQ(noDepth.flowDoneExtra["depth_reject"], false);
}

TEST(OutcomeRules, TextsResolveThroughTheLookup) {
    configureLocalization(KestrovanConfig::defaults("", ""));
    const OutcomeDecision pad = decideOutcome(reply("live", 0.9), signals(12, 0.7f));
    EXPECT_EQ(pad.big(), localized("not_verified"));
    EXPECT_EQ(pad.hint(), localized("pad_failed"));
    // Guards the check above: if the lookup merely returned its key, both sides would be equal and
    // that check would pass without any real text.
    EXPECT_NE(pad.hint(), "pad_failed");
}

TEST(VerdictResult, Fields) {
    // a_key is placed last on purpose, so finding it ahead of best_face_image in the raw JSON
    // proves that the keys were sorted.
    const Value serviceReply = {{"outcome", "live"},
                                {"score", 0.87},
                                {"request_id", "req-1"},
                                {"best_face_image", "BEST"},
                                {"a_key", 1}};
    const OutcomeDecision d = decideOutcome(serviceReply, {});
    const KestrovanResult r = verdictResult(d, serviceReply, "SELFIE", {"F1", "F2"}, "high", "subject-1");
    EXPECT_EQ(r.outcome(), "live");
    EXPECT_TRUE(r.isLive());
    EXPECT_EQ(r.score(), 87);
    // The reply's best_face_image takes precedence over the selfie passed in by the caller.
    EXPECT_EQ(r.selfieImageB64(), "BEST");
    EXPECT_EQ(r.frameImagesB64(), (std::vector<std::string>{"F1", "F2"}));
    EXPECT_FALSE(r.errorCode());
    ASSERT_TRUE(r.rawJson());
    EXPECT_LT(r.rawJson()->find("\"a_key\""), r.rawJson()->find("\"best_face_image\""));  // sorted keys
    EXPECT_NE(r.rawJson()->find('\n'), std::string::npos);                              // pretty-printed
    // Both sides become nlohmann::json, whose objects are ordered by key, so the comparison is
    // about content and not about insertion order.
    EXPECT_EQ(nlohmann::json(*parseJson(*r.rawJson())), nlohmann::json(serviceReply));
    EXPECT_EQ(r.assurance(), "high");
    EXPECT_FALSE(r.payloadJson());
    EXPECT_FALSE(r.encryptedPayload());
    EXPECT_EQ(r.subjectId(), "subject-1");
    EXPECT_EQ(r.requestId(), "req-1");
}

TEST(VerdictResult, BestFaceImageOnlyWhenNonEmptyText) {
    // An empty text, a number and null all count as no image, and the result then falls back to
    // the caller's selfie.
    for (const Value& best : {Value(""), Value(42), Value(nullptr)}) {
        const Value serviceReply = {{"outcome", "not_live"}, {"best_face_image", best}, {"request_id", 7}};
        EXPECT_FALSE(replyBestFaceImage(serviceReply));
        const KestrovanResult r = verdictResult(decideOutcome(serviceReply, {}), serviceReply, "SELFIE", {}, "", "s");
        EXPECT_EQ(r.selfieImageB64(), "SELFIE");
        EXPECT_FALSE(r.isLive());
        EXPECT_FALSE(r.requestId());  // not a text
    }
}

TEST(CapturedResult, CarriesOnlyTheImages) {
    const KestrovanResult r = capturedResult("SELFIE", {"F1"});
    EXPECT_EQ(r.outcome(), "captured");
    EXPECT_FALSE(r.isLive());
    EXPECT_FALSE(r.score());
    EXPECT_EQ(r.selfieImageB64(), "SELFIE");
    EXPECT_EQ(r.frameImagesB64(), std::vector<std::string>{"F1"});
    // These are optionals tested for presence, so a single one that holds a value fails the check.
    EXPECT_FALSE(r.errorCode() || r.rawJson() || r.assurance() || r.payloadJson() || r.encryptedPayload() ||
                 r.subjectId() || r.requestId());
}

}  // namespace
}  // namespace kestrovan
