// Submitting sessions against the reference service over loopback HTTP: the request
// opening, the verify call and its summary, the outcome rules and the error ending.

#include "SessionScenario.h"

#include "KestrovanLive/capture/PadAnalyzer.h"

#include <gtest/gtest.h>

namespace kestrovan::scenario {
namespace {

using devserver::Endpoint;
using devserver::Fault;

/// Runs the session until its result (waiting for the service in real time).
bool runToResult(SessionScenario& s, std::chrono::milliseconds limit = 100s) {
    // It returns false when no result arrives within the limit, so callers assert it before
    // reading the first result.
    return s.loop.runUntil([&] { return !s.results.empty(); }, limit, realTimeGuard);
}

// The reference run for a submission: one consent, one request and one verify, with the contents
// of the verify body checked entry by entry. The tests below each disturb one part of this
// sequence.
TEST(LivenessControllerSubmissionTest, LiveVerdictWithTheFullRequestSequence) {
    SessionScenario s(submittingChoice());
    s.server.setVerdictOverride(devserver::VerdictOverride{"live", 0.87, std::nullopt});
    // A weak score over 3 frames, which must leave the "live" verdict alone. The verdict sent to
    // the service is derived from the first and last of these values.
    s.camera->setPadScore(PadScore{0.1f, 0.25f, 3});
    LivenessController& c = s.start({{0ms, goodFace()}});
    ASSERT_TRUE(runToResult(s));

    const KestrovanResult& r = s.results[0];
    EXPECT_EQ(r.outcome(), "live");
    EXPECT_TRUE(r.isLive());
    // The service's 0.87 is shown as a whole percentage.
    EXPECT_EQ(r.score(), 87);
    EXPECT_EQ(r.assurance(), "standard");
    EXPECT_TRUE(r.rawJson());
    EXPECT_TRUE(r.selfieImageB64());
    EXPECT_EQ(c.phase.get(), Phase::done);
    EXPECT_EQ(c.big.get(), localized("verified"));
    EXPECT_EQ(s.haptics->notifications(NotificationKind::success), 1u);

    EXPECT_EQ(s.server.received().count(Endpoint::consent), 1u);
    EXPECT_EQ(s.server.received().count(Endpoint::request), 1u);
    const auto verifies = s.server.received().of(Endpoint::verify);
    ASSERT_EQ(verifies.size(), 1u);
    ASSERT_TRUE(verifies[0].json);
    const Value& body = *verifies[0].json;
    EXPECT_EQ(body["frames"].size(), 1u);
    EXPECT_EQ(body["face_engine"], "vision");
    EXPECT_EQ(body["assurance"], "standard");
    // This engine measures no depth, so the entry is left out entirely rather than sent as empty.
    EXPECT_FALSE(body.contains("depth"));
    EXPECT_FALSE(body.contains("capture_mode"));
    EXPECT_EQ(body["challenge_ux"], (Value{{"timeouts", 0}, {"swaps", 0}}));
    // The signature covers the same nonce as the body; two different ones would not tie the
    // signature to this submission.
    EXPECT_EQ(body["session_signature"]["nonce"], body["nonce"]);
    EXPECT_EQ(body["pad"]["verdict"], std::string(padVerdict(3, 0.1f)));
    EXPECT_EQ(body["pad"]["frames"], 3);
    // The local gate is reported as false here, with the score at 0.1.
    EXPECT_EQ(body["pad"]["local_gate"], false);
    EXPECT_TRUE(body.contains("client_actions"));
    EXPECT_FALSE(body.contains("gps_lat"));
    EXPECT_EQ(body["nonce"].get<std::string>().size(), 36u);

    const auto done = s.logEvents("flow_done");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]["message"], "live");
    EXPECT_EQ(done[0]["extra"]["score"], 87);
}

TEST(LivenessControllerSubmissionTest, AStrongScreenReplayScoreDowngradesLive) {
    SessionScenario s(submittingChoice());
    s.server.setVerdictOverride(devserver::VerdictOverride{"live", 0.87, std::nullopt});
    // A score of 0.7 over 12 frames is enough to override the service's "live" on the device.
    // Compare the 0.1 over 3 frames above, which changes nothing.
    s.camera->setPadScore(PadScore{0.7f, 0.9f, 12});
    LivenessController& c = s.start({{0ms, goodFace()}});
    ASSERT_TRUE(runToResult(s));
    EXPECT_EQ(s.results[0].outcome(), "not_live");
    EXPECT_EQ(c.hint.get(), localized("pad_failed"));
    EXPECT_EQ(s.haptics->impacts(ImpactStyle::heavy), 1u);  // the second impact follows later
}

// The error code depends on how the call failed: a lost connection or reply is a network error,
// while an answer with a failing status or an unreadable body is an unknown error.
TEST(LivenessControllerSubmissionTest, FailedServiceCallsEndWithNetworkOrUnknownError) {
    struct Case {
        const char* name;
        Endpoint endpoint;
        Fault fault;
        const char* code;
        // This stays at 1 even when the connection drops or the reply is lost, so a failed verify
        // is not sent again. A repeat could have the same submission judged twice.
        std::size_t verifies;  // received by the service
    };
    Fault replyLost = Fault::ofKind(Fault::Kind::dropReply);
    // The fault applies once, so a second verify would succeed and give a verdict. The expected
    // network error therefore also shows that there was no second call.
    replyLost.times = 1;
    // The consent fault has no limit on its uses, so the background attempt and the inline repeat
    // both fail, and verify is never reached.
    const Case cases[] = {
        {"verify answers 500", Endpoint::verify, Fault::withStatus(500), "unknown_error", 1},
        {"verify drops the connection", Endpoint::verify, Fault::ofKind(Fault::Kind::drop), "network_error", 1},
        {"verify judged, its reply lost", Endpoint::verify, replyLost, "network_error", 1},
        {"verify is not JSON", Endpoint::verify, Fault::ofKind(Fault::Kind::malformedBody), "unknown_error", 1},
        {"consent fails twice", Endpoint::consent, Fault::withStatus(503), "unknown_error", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SessionScenario s(submittingChoice());
        s.server.setFault(k.endpoint, k.fault);
        LivenessController& c = s.start({{0ms, goodFace()}});
        ASSERT_TRUE(runToResult(s));
        EXPECT_EQ(s.results[0].outcome(), "error");
        EXPECT_EQ(s.results[0].errorCode(), k.code);
        EXPECT_EQ(c.phase.get(), Phase::error);
        EXPECT_EQ(c.big.get(), localized("something_wrong"));
        const auto errors = s.logEvents("flow_error");
        ASSERT_EQ(errors.size(), 1u);
        // The phase is "submit" for the consent row too: a failed background call surfaces only
        // when the submission needs it.
        EXPECT_EQ(errors[0]["extra"]["phase"], "submit");
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the code.
        EXPECT_EQ(errors[0]["message"].get<std::string>().rfind(std::string(k.code) + ": ", 0), 0u);
        EXPECT_EQ(s.server.received().count(Endpoint::verify), k.verifies);
    }
}

TEST(LivenessControllerSubmissionTest, ASlowServiceHoldsNeitherTheCaptureNorTheCallsLimits) {
    // The service's delays and the calls' 30 s limits pass in virtual time: the capture
    // runs on while a background call waits, and a call that outlasts its limit fails.
    const auto run = [](SessionScenario& s) {
        s.server.setVerdictOverride(devserver::VerdictOverride{"referred", 0.5, std::nullopt});
        s.start({{0ms, goodFace()}});
        EXPECT_TRUE(runToResult(s));
        s.runTo(s.now() + 100s);  // a second result would show
    };
    // This session without delays supplies the hold and submit times that the slow sessions must
    // reproduce exactly.
    SessionScenario prompt(submittingChoice());
    run(prompt);
    const auto holdAt = SessionScenario::firstTime(prompt.phases, "hold");
    const auto submitAt = SessionScenario::firstTime(prompt.phases, "submit");
    // Both times are needed below, and the submit time is dereferenced there, so a missing one
    // must stop the test here.
    ASSERT_TRUE(holdAt && submitAt);

    enum class From { begin, submit };
    struct Case {
        const char* name;
        Endpoint endpoint;
        std::chrono::milliseconds delay;
        const char* code;  // "" for the verdict
        From from;
        // Counted from the session's beginning for the background calls and from the submit phase
        // for verify, because that is when each call is started.
        std::chrono::milliseconds endsAfter;
    };
    // A consent that is 5 s late ends the session at 5 s, so the submission waits just for what is
    // left of the delay. Verify would take 35 s but is cut off at its limit, 30 s after submit.
    const Case cases[] = {
        {"a background consent 5 s late", Endpoint::consent, 5s, "", From::begin, 5s},
        {"a background request 5 s late", Endpoint::request, 5s, "", From::begin, 5s},
        {"verify 35 s late", Endpoint::verify, 35s, "network_error", From::submit, 30s},
        // The background call gives up at 30 s, the inline repeat 30 s later.
        {"consent 35 s late, inline too", Endpoint::consent, 35s, "network_error", From::begin, 60s},
        {"request 35 s late, inline too", Endpoint::request, 35s, "network_error", From::begin, 60s},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SessionScenario s(submittingChoice());
        Fault slow;
        slow.delay = k.delay;
        s.server.setFault(k.endpoint, slow);
        run(s);
        ASSERT_EQ(s.results.size(), 1u);
        const std::string code = k.code;
        EXPECT_EQ(s.results[0].outcome(), code.empty() ? "referred" : "error");
        EXPECT_EQ(s.results[0].errorCode().value_or(""), code);
        // Equal times here show that the waiting background call did not delay the capture by even
        // a moment.
        EXPECT_EQ(SessionScenario::firstTime(s.phases, "hold"), holdAt);
        EXPECT_EQ(SessionScenario::firstTime(s.phases, "submit"), submitAt);
        const auto endedAt = SessionScenario::firstTime(s.phases, code.empty() ? "done" : "error");
        // For the consent row at 35 s this is 0 plus 60 s; for the verify row it is the submit
        // time plus 30 s.
        EXPECT_EQ(endedAt, (k.from == From::submit ? *submitAt : 0ms) + k.endsAfter);
        if (!code.empty()) {
            const auto errors = s.logEvents("flow_error");
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0]["message"].get<std::string>().rfind("network_error: timed out", 0), 0u)
                << errors[0]["message"];
        }
    }
}

TEST(LivenessControllerSubmissionTest, TheAttestationTokenIsAwaitedAtMostBrieflyAtSubmission) {
    struct Case {
        const char* name;
        // The two calls follow one another, so a token takes twice this long: 2 s in the second
        // row and 5 s in the third.
        std::chrono::milliseconds perCall;  // key generation and attestation each take this
        bool tokenSent;
    };
    const Case cases[] = {
        {"ready long before", 0ms, true},
        {"ready within the 1.5 s wait", 1'000ms, true},
        {"still running after the wait", 2'500ms, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SessionScenario s(submittingChoice());
        auto provider = std::make_shared<ScriptedAttestationProvider>();
        provider->setDelay(k.perCall);
        // The provider must be in place before the start, since the token is prepared while the
        // capture runs.
        s.attestation = provider;
        s.server.setVerdictOverride(devserver::VerdictOverride{"referred", 0.5, std::nullopt});
        s.start({{0ms, goodFace()}});
        ASSERT_TRUE(runToResult(s));
        const auto verifies = s.server.received().of(Endpoint::verify);
        ASSERT_EQ(verifies.size(), 1u);
        // A token that is not ready is left out of the body, and the submission goes ahead without
        // it.
        EXPECT_EQ(verifies[0].json->contains("attestation_token"), k.tokenSent);
        const auto submitAt = *SessionScenario::firstTime(s.phases, "submit");
        const auto doneAt = *SessionScenario::firstTime(s.phases, "done");
        // The bound holds for the third row as well, where the wait runs out: submission never
        // takes longer than the wait itself.
        EXPECT_LE(doneAt - submitAt, 1'500ms);
    }
}

TEST(LivenessControllerSubmissionTest, AFailedRequestOpeningIsRepeatedOnceInline) {
    // A dropped connection is repeated here, by the session, and never by the transport.
    for (const Fault::Kind kind : {Fault::Kind::status, Fault::Kind::drop}) {
        SCOPED_TRACE(kind == Fault::Kind::status ? "503" : "dropped");
        SessionScenario s(submittingChoice());
        // The status matters only for the first kind; a dropped connection sends none. With a
        // single use, the repeat meets a working service.
        Fault once = Fault::ofKind(kind);
        once.status = 503;
        once.times = 1;
        s.server.setFault(Endpoint::request, once);
        s.server.setVerdictOverride(devserver::VerdictOverride{"referred", 0.5, std::nullopt});
        s.start({{0ms, goodFace()}});
        ASSERT_TRUE(runToResult(s));
        EXPECT_EQ(s.results[0].outcome(), "referred");
        // The repeat starts over from the consent although only the request failed, hence two of
        // each.
        EXPECT_EQ(s.server.received().count(Endpoint::consent), 2u);
        EXPECT_EQ(s.server.received().count(Endpoint::request), 2u);
    }
}

// The session ends with an error code before verify is called, yet the screen keeps its
// "verifying" text and no flow error is logged, unlike the failed calls above.
TEST(LivenessControllerSubmissionTest, NoLocationWhileRequiredEndsWithoutAFlowError) {
    ConfigChoice choice = submittingChoice();
    choice.requireLocation = true;
    SessionScenario s(choice);
    s.start({{0ms, goodFace()}});
    ASSERT_TRUE(runToResult(s));
    EXPECT_EQ(s.results[0].errorCode(), "location_unavailable");
    EXPECT_EQ(s.controller->big.get(), localized("verifying"));
    EXPECT_EQ(s.server.received().count(Endpoint::verify), 0u);
    EXPECT_EQ(s.logEvents("flow_start").size(), 1u);  // every event sent has arrived
    EXPECT_TRUE(s.logEvents("flow_error").empty());
}

TEST(LivenessControllerSubmissionTest, EndWhileWaitingForVerifyDeliversNothing) {
    SessionScenario s(submittingChoice());
    Fault slow;
    // The delay leaves a gap between the service receiving the call and its reply, and the session
    // is ended inside that gap.
    slow.delay = 1500ms;
    s.server.setFault(Endpoint::verify, slow);
    LivenessController& c = s.start({{0ms, goodFace()}});
    // Waiting for the service to have the call makes sure the end falls during verify and not
    // earlier in the session.
    ASSERT_TRUE(s.loop.runUntil([&] { return s.server.received().count(Endpoint::verify) >= 1; }, 100s, realTimeGuard));
    c.end();
    s.settle(10s);  // the verify reply lands, unused
    EXPECT_EQ(s.server.received().count(Endpoint::verify), 1u);
    // Ending the session is final: the late verdict produces neither a result nor an error event.
    EXPECT_TRUE(s.results.empty());
    EXPECT_EQ(s.logEvents("flow_start").size(), 1u);  // every event sent has arrived
    EXPECT_TRUE(s.logEvents("flow_error").empty());
}

}  // namespace
}  // namespace kestrovan::scenario
