// Service replies of the wrong shape or type at every step of a session: the challenge
// configuration, the consent, the request opening and the verify reply. Each session still
// ends with exactly one result.

#include "SessionScenario.h"

#include "KestrovanLive/session/ActionTexts.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrovan::scenario {
namespace {

using devserver::Endpoint;
using devserver::Fault;

/// A 200 reply with exactly `body`.
Fault replyWith(const std::string& body) { return Fault::withStatus(200, body); }

// Each row lets a normal capture reach verify and replaces just the reply. Anything sent with
// status 200 is read as a verdict, however odd, so the session ends on the done screen and not on
// the error one.
TEST(LivenessControllerReplyShapeTest, VerifyRepliesOfTheWrongShapeGoThroughTheOutcomeRules) {
    struct Case {
        const char* name;
        std::string body;
        std::string outcome;
        // The reply's fraction becomes a whole percentage, so 0.9 gives 90 and 0.25 gives 25. A
        // score that is missing or not a number gives 0, and one beyond the integer range stops at
        // its nearest limit.
        std::int64_t score;
    };
    // Outcome and score are read independently: a reply without an outcome becomes "error" yet
    // keeps its 90, and a score sent as text leaves "referred" intact with 0.
    const Case cases[] = {
        {"a JSON array", "[1, 2, 3]", "error", 0},
        {"no outcome", R"({"score": 0.9})", "error", 90},
        {"an outcome that is not text", R"({"outcome": 5, "score": 0.5})", "error", 50},
        {"the score as text", R"({"outcome": "referred", "score": "0.9"})", "referred", 0},
        {"a huge score", R"({"outcome": "referred", "score": 1e300})", "referred",
         std::numeric_limits<std::int64_t>::max()},
        {"a huge negative score", R"({"outcome": "referred", "score": -1e300})", "referred",
         std::numeric_limits<std::int64_t>::min()},
        {"an unexpected outcome passes through", R"({"outcome": "maybe", "score": 0.25})", "maybe", 25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SessionScenario s(submittingChoice());
        s.server.setFault(Endpoint::verify, replyWith(k.body));
        LivenessController& c = s.start({{0ms, goodFace()}});
        ASSERT_TRUE(s.runToResult());
        // The extra 5 s would reveal a second result. The check on the done time below subtracts
        // the same 5 s, so the two must change together.
        s.runTo(s.now() + 5s);
        ASSERT_EQ(s.results.size(), 1u);
        const KestrovanResult& r = s.results[0];
        EXPECT_EQ(r.outcome(), k.outcome);
        EXPECT_FALSE(r.isLive());
        EXPECT_EQ(r.score(), k.score);
        EXPECT_FALSE(r.errorCode());  // a verdict, not a failed call
        EXPECT_TRUE(r.selfieImageB64());
        EXPECT_EQ(c.phase.get(), Phase::done);
        EXPECT_EQ(c.outcome.get(), k.outcome);
        EXPECT_EQ(c.score.get(), k.score);
        EXPECT_EQ(c.big.get(), localized("not_verified"));
        // The hint shows the outcome text as received, so an unexpected "maybe" is shown as
        // "Outcome: maybe".
        EXPECT_EQ(c.hint.get(), "Outcome: " + k.outcome);
        // No closing pause: delivered in the same instant the done screen appeared.
        EXPECT_EQ(SessionScenario::firstTime(s.phases, "done"), s.now() - 5s);

        // Even the outcome "error" is logged as a finished flow, since the service did answer.
        const auto done = s.logEvents("flow_done");
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0]["message"], k.outcome);
        EXPECT_EQ(done[0]["extra"]["score"], k.score);
        EXPECT_TRUE(s.logEvents("flow_error").empty());
    }
}

// A successful reply whose identifier is absent or not a string yields an empty identifier, and
// the flow carries on with it. The number 42 is not converted to "42".
TEST(LivenessControllerReplyShapeTest, ConsentAndRequestRepliesWithoutUsableIdentifiersGiveEmptyOnes) {
    struct Case {
        const char* name;
        std::optional<std::string> consentReply;  // none: the service's own
        std::optional<std::string> requestReply;
        std::string consentIdSent;
        std::string requestIdSent;
    };
    const Case cases[] = {
        {"consent without an id", R"({"status": "ok"})", R"({"request_id": "req-1"})", "", "req-1"},
        {"consent id as a number", R"({"consent_id": 42})", R"({"request_id": "req-1"})", "", "req-1"},
        {"consent reply an array", R"(["c-1"])", R"({"request_id": "req-1"})", "", "req-1"},
        {"request without an id", R"({"consent_id": "c-1"})", R"({"status": "open"})", "c-1", ""},
        {"request id as a number", R"({"consent_id": "c-1"})", R"({"request_id": 7})", "c-1", ""},
        {"request reply an array", R"({"consent_id": "c-1"})", "[]", "c-1", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SessionScenario s(submittingChoice());
        // Both faults are set before the start because the consent and request calls run in the
        // background during the capture.
        if (k.consentReply) s.server.setFault(Endpoint::consent, replyWith(*k.consentReply));
        if (k.requestReply) s.server.setFault(Endpoint::request, replyWith(*k.requestReply));
        // The verdict is fixed: the reference service would refuse the made-up identifiers.
        s.server.setFault(Endpoint::verify, replyWith(R"({"outcome": "referred", "score": 0.5})"));
        s.start({{0ms, goodFace()}});
        ASSERT_TRUE(s.runToResult());
        s.runTo(s.now() + 5s);
        ASSERT_EQ(s.results.size(), 1u);
        EXPECT_EQ(s.results[0].outcome(), "referred");

        // Not failures: no inline second attempt.
        EXPECT_EQ(s.server.received().count(Endpoint::consent), 1u);
        const auto requests = s.server.received().of(Endpoint::request);
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_TRUE(requests[0].json);
        // The consent identifier is checked where it is used next, in the request body; the
        // request identifier is checked in the verify body further down.
        EXPECT_EQ((*requests[0].json)["consent_id"], k.consentIdSent);
        const auto verifies = s.server.received().of(Endpoint::verify);
        ASSERT_EQ(verifies.size(), 1u);
        ASSERT_TRUE(verifies[0].json);
        EXPECT_EQ((*verifies[0].json)["request_id"], k.requestIdSent);
    }
}

TEST(LivenessControllerReplyShapeTest, UnusableChallengeConfigurationsFallBackToTheBuiltInPool) {
    // These range from text that does not parse to a list with one bad entry. A single entry that
    // is not a string rejects the whole list, so ["blink", 2] does not leave "blink" usable.
    const char* const bodies[] = {
        "not json at all",
        "[\"blink\"]",
        "{}",
        R"({"actions": "blink"})",
        R"({"actions": []})",
        R"({"actions": [1, 2]})",
        R"({"actions": ["blink", 2]})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        ConfigChoice choice;
        choice.mode = LivenessMode::active;
        SessionScenario s(choice);
        s.challenge.reset();  // the flow asks the service
        s.server.setFault(Endpoint::challengeConfig, replyWith(body));
        LivenessController& c = s.make();
        std::vector<std::string> titles;
        // Subscribing between making and starting the controller records the titles from the
        // beginning of the session.
        s.subscriptions.push_back(c.big.subscribe([&](const std::string& t) { titles.push_back(t); }));
        s.start({{0ms, goodFace()}});  // never performs an action
        ASSERT_TRUE(s.runToResult());
        // This is a point on the scenario's clock, not a further wait. It leaves room for a second
        // result or a repeated configuration call to show.
        s.runTo(200s);
        EXPECT_EQ(s.server.received().count(Endpoint::challengeConfig), 1u);
        // A rejected configuration is not stored at all, which tells this case apart from one
        // where only single fields fall back.
        EXPECT_FALSE(c.chConfig());
        // The session ran on with actions from the controller's own pool.
        bool poolActionAsked = false;
        // One matching title is enough, because which pool actions a session asks for is not fixed
        // here.
        for (const std::string& a : c.pool())
            poolActionAsked |= std::find(titles.begin(), titles.end(), actionTitle(a)) != titles.end();
        EXPECT_TRUE(poolActionAsked);
        ASSERT_EQ(s.results.size(), 1u);
        // The face stays still throughout, so no action is passed and the session ends by timeout.
        EXPECT_EQ(s.results[0].errorCode(), "timeout");
    }
}

// The usable action list is what keeps this configuration. The other fields then fall back one by
// one: "2" as text gives a count of 3, "yes" gives no illumination, and 0 for randomize gives
// true.
TEST(LivenessControllerReplyShapeTest, ChallengeConfigurationFieldsOfTheWrongTypeTakeTheirDefaults) {
    ConfigChoice choice;
    choice.mode = LivenessMode::active;
    SessionScenario s(choice);
    s.challenge.reset();
    s.server.setFault(Endpoint::challengeConfig,
                      replyWith(R"({"actions": ["blink", "smile"], "count": "2", "illumination": "yes",
                                    "randomize": 0})"));
    LivenessController& c = s.start({{0ms, goodFace()}});
    // By the hold phase the configuration has been taken over, so there is no need to run the
    // session to its end.
    ASSERT_TRUE(s.loop.runUntil([&] { return c.phase.get() == Phase::hold; }, 20s, realTimeGuard));
    ASSERT_TRUE(c.chConfig());
    EXPECT_EQ(c.chConfig()->actions, (std::vector<std::string>{"blink", "smile"}));
    EXPECT_EQ(c.chConfig()->count, 3);  // the configuration's action count
    EXPECT_FALSE(c.chConfig()->illumination);  // the configuration's setting
    EXPECT_TRUE(c.chConfig()->randomize);
}

// The service may name an action this client does not know. The session asks for it with a general
// prompt instead of rejecting the configuration, but no face movement can satisfy it.
TEST(LivenessControllerReplyShapeTest, AnUnknownActionFromTheServiceIsFollowedButNeverPasses) {
    ConfigChoice choice;
    choice.mode = LivenessMode::active;
    SessionScenario s(choice);
    s.challenge.reset();
    s.server.setFault(Endpoint::challengeConfig, replyWith(R"({"actions": ["jump"], "count": 1, "randomize": false})"));
    LivenessController& c = s.make();
    std::size_t passes = 0;
    // Observers are told of each assignment, so this counts passes even if the tick were set back
    // later.
    s.subscriptions.push_back(c.passTick.subscribe([&](const std::int64_t&) { ++passes; }));
    s.start({{0ms, goodFace()}});
    ASSERT_TRUE(s.loop.runUntil([&] { return c.big.get() == localized("act_follow"); }, 20s, realTimeGuard));
    EXPECT_EQ(c.hint.get(), localized("act_follow"));
    // The unknown action has no direction to show.
    EXPECT_FALSE(c.dir.get());
    ASSERT_TRUE(s.runToResult());
    // Running on to 200 s makes sure that neither a late pass nor a second result follows the
    // timeout.
    s.runTo(200s);
    EXPECT_EQ(passes, 0u);
    EXPECT_GE(c.uxTimeouts(), 6);  // the whole ladder, the restart included
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_EQ(s.results[0].errorCode(), "timeout");
}

}  // namespace
}  // namespace kestrovan::scenario
