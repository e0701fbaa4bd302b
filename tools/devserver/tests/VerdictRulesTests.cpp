// The verdict rules on verify bodies, without HTTP.

#include "tools/devserver/lib/VerdictRules.h"
#include "tools/devserver/tests/SenderSide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace kestrovan::devserver::testing {
namespace {

// The two pictures differ, so a swap changes the body and the best-face test can tell which frame
// was picked.
const std::vector<std::string> frames = {fakeJpeg(1), fakeJpeg(2)};

// One row of the table: an edit to a body that would pass, and the verdict expected after it. The
// name becomes part of the gtest test name, so it must be unique and hold only letters, digits and
// underscores.
struct RuleCase {
    const char* name;
    std::function<void(Value&)> change;
    const char* outcome;
    std::vector<std::string> reasons;

    // gtest finds this by argument lookup when it prints a parameter; without it a failure would
    // show the struct as raw bytes.
    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
};

class VerdictRuleTest : public ::testing::TestWithParam<RuleCase> {};

// Every case starts from its own fresh body, which the "clean" row shows to be live when
// unchanged, so any other verdict comes from the row's edit.
TEST_P(VerdictRuleTest, GivesTheOutcomeAndReasons) {
    Value body = verifyBody("req_1", "nonce-1", frames);
    GetParam().change(body);
    // The edited body must still be well formed, so that the row tests the judgement and not the
    // shape check. A malformed one ends the case here, before it is judged.
    ASSERT_EQ(verifyBodyProblem(body), std::nullopt);
    const Verdict verdict = judgeVerification(body, false);
    EXPECT_EQ(verdict.outcome, GetParam().outcome);
    // The vectors are compared in order, so a row with two reasons also fixes the order in which
    // they are reported.
    EXPECT_EQ(verdict.reasons, GetParam().reasons);
    const double score = verdict.outcome == "live" ? liveScore : verdict.outcome == "referred" ? referredScore : notLiveScore;
    EXPECT_EQ(verdict.score, score);
}

// Signs the body's present nonce and images, so an edit to the frames reaches the rule under test
// instead of ending as signature_invalid. Call it after the edits. Rows that replace an image or
// the nonce without it expect that reason. Tags and the freshness record are not part of what is
// signed here.
void resign(Value& body) {
    std::vector<std::string> images;
    for (const auto& frame : body["frames"]) {
        images.push_back(frame["image_b64"]);
    }
    body["session_signature"] = signSession(body["nonce"], images, 1);
}

/// Frames tagged as a session sends them ("" for an untagged frame), and the device's
/// freshness record for them.
void sendFrames(Value& body, const std::vector<std::string>& tags, std::uint64_t unique, std::uint64_t run) {
    body["frames"] = Value::array();
    // The images all differ, whatever `unique` says: one_picture_throughout sends six different
    // ones with unique = 1 and still expects frames_looped, because the record's counts decide.
    for (std::size_t i = 0; i < tags.size(); ++i) {
        body["frames"].push_back({{"image_b64", fakeJpeg(static_cast<int>(i) + 10)},
                                  {"proves_action", tags[i].empty() ? Value() : Value(tags[i])}});
    }
    // The flag is derived as run >= 2 with fewer distinct pictures than frames: 6 frames, unique 3
    // and run 4 give true. It is true for every row that calls this, so the live ones show that
    // the flag alone does not settle the verdict.
    body["frame_integrity"] = {{"frames", tags.size()}, {"unique", unique}, {"max_identical_run", run}, {"looped", run >= 2 && unique < tags.size()}};
    resign(body);
}

// Six frames, two of them looks. With 3 distinct pictures there are 3 repeats; the looks excuse 2,
// leaving 1 among 4 frames. With 2 distinct pictures, 2 among 4 remain, which is half and counts
// as looped.
const std::vector<std::string> activeSession = {"", "look", "look", "smile", "blink", "look_down"};

INSTANTIATE_TEST_SUITE_P(
    Rules, VerdictRuleTest,
    ::testing::Values(
        RuleCase{"clean", [](Value&) {}, "live", {}},
        RuleCase{"frames_in_another_order", [](Value& b) { std::swap(b["frames"][0]["image_b64"], b["frames"][1]["image_b64"]); }, "live", {}},
        RuleCase{"no_frames", [](Value& b) { b["frames"] = Value::array(); resign(b); }, "not_live", {"no_frames"}},
        RuleCase{"frame_not_jpeg", [](Value& b) { b["frames"][1]["image_b64"] = base64Encode(std::string_view("GIF89a")); resign(b); }, "not_live", {"frame_not_jpeg"}},
        RuleCase{"frame_not_base64", [](Value& b) { b["frames"][1]["image_b64"] = "not base64!"; resign(b); }, "not_live", {"frame_not_jpeg"}},
        RuleCase{"signature_missing", [](Value& b) { b.erase("session_signature"); }, "not_live", {"signature_missing"}},
        RuleCase{"frame_replaced_after_signing", [](Value& b) { b["frames"][1]["image_b64"] = fakeJpeg(9); }, "not_live", {"signature_invalid"}},
        RuleCase{"nonce_replaced_after_signing", [](Value& b) { b["nonce"] = "other"; }, "not_live", {"signature_invalid"}},
        RuleCase{"looped",
                 [](Value& b) {
                     b["frame_integrity"]["looped"] = true;
                     // The flag is not enough when the counts show few repeats, so the distinct
                     // count is lowered as well.
                     b["frame_integrity"]["unique"] = 1;
                 },
                 "not_live", {"frames_looped"}},
        RuleCase{"looped_half_repeated",
                 [](Value& b) {
                     // 8 - 4 = 4 repeats, exactly half of the frames: the limit itself already
                     // counts as looped.
                     b["frame_integrity"] = {{"frames", 8}, {"unique", 4}, {"max_identical_run", 3}, {"looped", true}};
                 },
                 "not_live", {"frames_looped"}},
        RuleCase{"two_close_frames_of_a_still_face",
                 [](Value& b) {
                     // 8 - 7 = 1 repeat among 8 frames, well under half, so the verdict stays live
                     // although the flag is set.
                     b["frame_integrity"] = {{"frames", 8}, {"unique", 7}, {"max_identical_run", 2}, {"looped", true}};
                 },
                 "live", {}},
        // The first frame, both look frames and the smile one picture: the looks account for
        // two repeats, and one in the remaining four is fewer than half.
        RuleCase{"still_face_through_the_hold_and_a_smile", [](Value& b) { sendFrames(b, activeSession, 3, 4); }, "live", {}},
        RuleCase{"still_face_with_a_repeat_beyond_the_looks", [](Value& b) { sendFrames(b, activeSession, 2, 5); },
                 "not_live", {"frames_looped"}},
        RuleCase{"one_picture_throughout", [](Value& b) { sendFrames(b, activeSession, 1, 6); }, "not_live", {"frames_looped"}},
        RuleCase{"same_repeats_without_look_frames",
                 [](Value& b) { sendFrames(b, {"", "blink", "smile", "turn_left", "blink", "look_down"}, 3, 4); },
                 "not_live", {"frames_looped"}},
        RuleCase{"more_look_frames_than_hashed_frames",
                 [](Value& b) {
                     sendFrames(b, {"look", "look", "look"}, 1, 2);
                     // Must follow sendFrames, which writes a count of 3. Three looks now stand
                     // against two hashed frames, where a plain unsigned subtraction would wrap to
                     // a huge number.
                     b["frame_integrity"]["frames"] = 2;
                 },
                 "live", {}},
        // Counts near the top of 64 bits: unique × 2 would not fit.
        RuleCase{"looped_half_of_two_to_the_63_repeated",
                 [](Value& b) { b["frame_integrity"] = {{"frames", std::uint64_t{1} << 63}, {"unique", std::uint64_t{1} << 62}, {"looped", true}}; },
                 "not_live", {"frames_looped"}},
        RuleCase{"looped_fewer_than_half_of_two_to_the_63_repeated",
                 [](Value& b) { b["frame_integrity"] = {{"frames", std::uint64_t{1} << 63}, {"unique", (std::uint64_t{1} << 62) + 1}, {"looped", true}}; },
                 "live", {}},
        RuleCase{"looped_largest_counts_still",
                 [](Value& b) {
                     // 2^64 - 1 frames with 2^63 distinct leave 2^63 - 1 repeats. Twice that is
                     // 2^64 - 2, one short of the frame count, so just under half.
                     b["frame_integrity"] = {{"frames", std::numeric_limits<std::uint64_t>::max()}, {"unique", std::uint64_t{1} << 63}, {"looped", true}};
                 },
                 "live", {}},
        RuleCase{"looped_largest_counts_looped",
                 [](Value& b) {
                     // One distinct picture fewer gives 2^63 repeats, just over half; doubling
                     // that number would overflow to 0.
                     b["frame_integrity"] = {{"frames", std::numeric_limits<std::uint64_t>::max()}, {"unique", (std::uint64_t{1} << 63) - 1}, {"looped", true}};
                 },
                 "not_live", {"frames_looped"}},
        RuleCase{"looped_without_counts", [](Value& b) { b["frame_integrity"] = {{"looped", true}}; }, "not_live",
                 {"frames_looped"}},
        RuleCase{"short_freshness_record", [](Value& b) { b["frame_integrity"] = {{"frames", 1}, {"unique", 1}, {"looped", false}}; }, "live", {}},
        RuleCase{"freshness_missing", [](Value& b) { b.erase("frame_integrity"); }, "referred", {"frame_integrity_missing"}},
        RuleCase{"screen_replay", [](Value& b) { b["pad"]["local_gate"] = true; }, "not_live", {"screen_replay"}},
        RuleCase{"screen_block_missing", [](Value& b) { b.erase("pad"); }, "referred", {"screen_check_missing"}},
        RuleCase{"depth_gate_failed", [](Value& b) { b["depth"] = {{"ok", false}, {"gate_pass", false}}; }, "not_live", {"depth_failed"}},
        RuleCase{"depth_gate_passed", [](Value& b) { b["depth"] = {{"ok", false}, {"relief", 0}, {"source", "none"}, {"gate_pass", true}}; }, "live", {}},
        RuleCase{"screen_captured", [](Value& b) { b["screen_captured"] = true; }, "referred", {"screen_captured"}},
        RuleCase{"attestation_well_formed", [](Value& b) { b["attestation_token"] = "key-1." + base64Encode(std::string_view("obj")); }, "live", {}},
        RuleCase{"attestation_malformed", [](Value& b) { b["attestation_token"] = "no-dot"; }, "referred", {"attestation_malformed"}},
        RuleCase{"not_live_wins_over_referred",
                 [](Value& b) {
                     b["screen_captured"] = true;
                     // With no counts to weigh, the flag alone gives frames_looped. The not_live
                     // reason is listed before the referred one, although the edit sets
                     // screen_captured first.
                     b["frame_integrity"] = {{"looped", true}};
                 },
                 "not_live", {"frames_looped", "screen_captured"}}),
    [](const ::testing::TestParamInfo<RuleCase>& rule) { return std::string(rule.param.name); });

TEST(VerdictRules, ReusedNonceIsNotLive) {
    // Reuse is passed in as the second argument, apart from the body. The body is otherwise
    // unchanged, so nonce_reused must be the only reason.
    const Verdict verdict = judgeVerification(verifyBody("req_1", "n", frames), true);
    EXPECT_EQ(verdict.outcome, "not_live");
    EXPECT_EQ(verdict.reasons, std::vector<std::string>{"nonce_reused"});
}

TEST(VerdictRules, BestFaceIsTheFirstUntaggedFrameElseTheFirst) {
    Value body = verifyBody("req_1", "n", frames);
    EXPECT_EQ(judgeVerification(body, false).bestFaceImage, frames[0]);
    // Now neither frame is untagged, as the second already carries a tag, and the choice falls
    // back to the first. The edits in this test build on each other, so their order matters.
    body["frames"][0]["proves_action"] = "look";
    EXPECT_EQ(judgeVerification(body, false).bestFaceImage, frames[0]);
    // A null tag counts as untagged, and an untagged frame is preferred even when it is not the
    // first.
    body["frames"][1]["proves_action"] = nullptr;
    EXPECT_EQ(judgeVerification(body, false).bestFaceImage, frames[1]);
    body["frames"] = Value::array();
    EXPECT_EQ(judgeVerification(body, false).bestFaceImage, std::nullopt);
}

TEST(VerdictRules, BodiesThatCannotBeJudged) {
    // Each entry makes one field missing or of the wrong type. Well-formed but bad values belong
    // in the table above: the token "no-dot" is judged and referred, while the token false is a
    // body problem.
    const std::vector<std::function<void(Value&)>> breaks = {
        [](Value& b) { b = Value::array(); },
        [](Value& b) { b.erase("request_id"); },
        [](Value& b) { b["session_id"] = 5; },
        [](Value& b) { b["nonce"] = nullptr; },
        [](Value& b) { b["frames"] = "x"; },
        [](Value& b) { b["frames"][0] = "x"; },
        [](Value& b) { b["frames"][0]["image_b64"] = 1; },
        [](Value& b) { b["frames"][0]["proves_action"] = 1; },
        [](Value& b) { b["client_actions"] = {1}; },
        [](Value& b) { b["gps_lat"] = "51.5"; },
        [](Value& b) { b["pad"] = Value::array(); },
        [](Value& b) { b["attestation_token"] = false; },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        // A fresh body for each entry, so that an earlier break cannot account for a later result.
        Value body = verifyBody("req_1", "n", frames);
        breaks[i](body);
        // Only the presence of a problem is checked, not its wording; the number printed is the
        // entry's zero-based place in the list.
        EXPECT_NE(verifyBodyProblem(body), std::nullopt) << "case " << i;
    }
}

}  // namespace
}  // namespace kestrovan::devserver::testing
