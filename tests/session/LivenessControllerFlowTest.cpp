// Sessions in virtual time: the watchdog, cancellation, the camera permission, camera heals,
// positioning, the hold and the captured ending.

#include "SessionScenario.h"

#include <gtest/gtest.h>

namespace kestrovan::scenario {
namespace {

// An error result carries its code and nothing from the session: no score, no selfie and no
// frames, even if some had been captured.
void expectErrorResult(const KestrovanResult& r, const std::string& code) {
    EXPECT_EQ(r.outcome(), "error");
    EXPECT_FALSE(r.isLive());
    EXPECT_FALSE(r.score());
    EXPECT_FALSE(r.selfieImageB64());
    EXPECT_TRUE(r.frameImagesB64().empty());
    EXPECT_EQ(r.errorCode(), code);
}

TEST(LivenessControllerFlowTest, WatchdogEndsASessionStuckInPositionAfter90s) {
    SessionScenario s;
    LivenessController& c = s.start();  // no face, ever
    // One 10 ms step before the limit nothing may have happened yet; together with the run to
    // exactly 90 s this pins the moment of the time-out.
    s.runTo(89'990ms);
    EXPECT_TRUE(s.results.empty());
    EXPECT_EQ(c.phase.get(), Phase::position);

    s.runTo(90'000ms);
    ASSERT_EQ(s.results.size(), 1u);
    expectErrorResult(s.results[0], "timeout");
    EXPECT_EQ(c.phase.get(), Phase::error);
    EXPECT_EQ(c.big.get(), localized("timed_out"));
    EXPECT_EQ(c.hint.get(), localized("timed_out_hint"));
    EXPECT_FALSE(s.camera->running());
    // The watchdog must also finish the flow itself, not just report, or the session would go on
    // behind the error screen.
    EXPECT_TRUE(c.flowTask().done());

    const auto timeouts = s.logEvents("flow_timeout");
    ASSERT_EQ(timeouts.size(), 1u);
    EXPECT_EQ(timeouts[0]["level"], "error");
    EXPECT_EQ(timeouts[0]["message"], "90s watchdog");
    // The log names the phase the session was stuck in, so it has to be read before the phase
    // changes to error.
    EXPECT_EQ(timeouts[0]["extra"]["phase"], "position");
    EXPECT_TRUE(timeouts[0]["extra"]["framesDelivered"].is_number_integer());

    // The rest of the run shows that neither the watchdog nor the flow delivers a second result.
    s.runTo(200s);
    EXPECT_EQ(s.results.size(), 1u);
}

TEST(LivenessControllerFlowTest, TheWatchdogWinsOverAClosingPauseThatOutlastsIt) {
    SessionScenario s;
    // The face comes so late that the ending straddles the limit: hold at about 88.5 s, done at
    // about 89.5 s, and the 900 ms closing pause would end only after 90 s.
    LivenessController& c = s.start({{0ms, FaceState::noFace()}, {88'000ms, goodFace()}});
    s.runTo(89'950ms);
    ASSERT_EQ(c.phase.get(), Phase::done);  // in the closing pause of the captured ending
    EXPECT_TRUE(s.results.empty());
    s.runTo(95s);
    ASSERT_EQ(s.results.size(), 1u);
    // The capture was complete but not yet delivered, so the time-out replaces it as the session's
    // single result.
    EXPECT_EQ(s.results[0].errorCode(), "timeout");
    EXPECT_EQ(c.phase.get(), Phase::error);
    const auto timeouts = s.logEvents("flow_timeout");
    ASSERT_EQ(timeouts.size(), 1u);
    EXPECT_EQ(timeouts[0]["extra"]["phase"], "done");
}

TEST(LivenessControllerFlowTest, AFaceTooLowIsGuidedAsHeldButNeverEntersTheHold) {
    SessionScenario s;
    FaceState low = goodFace();
    // Low enough to fail the oval check, but not so far off that the guidance changes. The text
    // and the gate to the hold are decided separately, and this face falls between them.
    low.cy = 0.75f;
    LivenessController& c = s.start({{0ms, low}});
    s.runTo(2s);
    EXPECT_EQ(c.phase.get(), Phase::position);
    EXPECT_EQ(c.big.get(), localized("hold_still"));
    EXPECT_EQ(c.hint.get(), localized("keep_looking"));
    EXPECT_FALSE(c.ovalOk.get());
    // The score stays partial and the phase stays position, although the user already reads the
    // hold text.
    EXPECT_NEAR(c.positionScore.get(), 0.3f, 1e-5f);
}

TEST(LivenessControllerFlowTest, EndDuringAWaitDeliversNothingEvenJustBeforeTheWatchdog) {
    // The first moment is an ordinary wait; the second leaves the watchdog 10 ms to go, so end()
    // has to cancel it as well as the flow.
    for (auto endAt : {1'000ms, 89'990ms}) {
        SCOPED_TRACE(endAt.count());
        SessionScenario s;
        LivenessController& c = s.start();
        s.runTo(endAt);
        c.end();
        s.runTo(200s);
        EXPECT_TRUE(s.results.empty());
        EXPECT_TRUE(c.flowTask().done());
        // Cancelling is not a failure: the task is finished, but the phase is not turned into an
        // error.
        EXPECT_NE(c.phase.get(), Phase::error);
        EXPECT_EQ(s.logEvents("flow_start").size(), 1u);  // every event sent has arrived
        EXPECT_TRUE(s.logEvents("flow_timeout").empty());
    }
}

TEST(LivenessControllerFlowTest, RefusedCameraPermissionEndsAtOnceWithCameraUnavailable) {
    SessionScenario s;
    // Set before start(), because the refusal has to be in place when the session first asks for
    // the camera.
    s.camera->setPermission(ScriptedCamera::Permission::denied);
    LivenessController& c = s.start();
    s.runTo(100ms);
    ASSERT_EQ(s.results.size(), 1u);
    expectErrorResult(s.results[0], "camera_unavailable");
    EXPECT_EQ(c.phase.get(), Phase::error);
    EXPECT_EQ(c.big.get(), localized("camera_needed"));
    EXPECT_EQ(c.hint.get(), localized("camera_needed_hint"));
    EXPECT_TRUE(c.flowTask().done());  // the watchdog was cancelled with it

    // Runs beyond 90 s to show that the watchdog adds neither a second result nor a log event.
    s.runTo(100s);
    EXPECT_EQ(s.results.size(), 1u);
    EXPECT_EQ(s.logEvents("flow_start").size(), 1u);  // every event sent has arrived
    EXPECT_TRUE(s.logEvents("flow_timeout").empty());
}

TEST(LivenessControllerFlowTest, PermissionRefusedAtThePromptIsSeenAtTheNextTick) {
    SessionScenario s;
    // The prompt stays open for 2 s and is then refused, so the session first waits in positioning
    // as it would for a user who is still deciding.
    s.camera->setPermission(ScriptedCamera::Permission::promptDenied, 2s);
    LivenessController& c = s.start();
    s.runTo(1'900ms);
    EXPECT_TRUE(s.results.empty());
    // The flow notices the refusal when it next looks, so the result may come up to a tick after 2
    // s; 100 ms leaves room for that.
    s.runTo(2'100ms);
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_EQ(s.results[0].errorCode(), "camera_unavailable");
    EXPECT_EQ(c.phase.get(), Phase::error);
}

TEST(LivenessControllerFlowTest, CameraHealsTwiceWithoutAFaceThenWaits) {
    SessionScenario s;
    LivenessController& c = s.start();
    // The pair of runs brackets the heal: none at 3.5 s without a face, one by 3.6 s.
    s.runTo(3'500ms);
    EXPECT_EQ(s.camera->restartCalls(), 0);
    s.runTo(3'600ms);
    EXPECT_EQ(s.camera->restartCalls(), 1);
    EXPECT_EQ(c.big.get(), localized("look_at_camera"));
    EXPECT_EQ(c.hint.get(), localized("camera_getting_ready"));
    // The time is read from the recorded hints because the heal falls on a tick after 3.5 s. The
    // second window below is measured from this value, not from a round number.
    const auto firstHeal = *SessionScenario::firstTime(s.hints, localized("camera_getting_ready"));
    EXPECT_GT(firstHeal, 3'500ms);

    // The next heal counts from the first, its 800 ms pause included.
    s.runTo(firstHeal + 3'500ms);
    EXPECT_EQ(s.camera->restartCalls(), 1);
    // If the 800 ms pause were not counted, the second restart would come at about 4.3 s after the
    // first and this check would fail.
    s.runTo(firstHeal + 3'600ms);
    EXPECT_EQ(s.camera->restartCalls(), 2);

    // Time for many more heals, yet the count stays at two: from then on the session just waits
    // for a face or the watchdog.
    s.runTo(60s);
    EXPECT_EQ(s.camera->restartCalls(), 2);
    EXPECT_EQ(c.phase.get(), Phase::position);

    const auto heals = s.logEvents("position_heal");
    ASSERT_EQ(heals.size(), 2u);
    std::vector<int> numbers;
    for (const Value& e : heals) {
        EXPECT_EQ(e["level"], "warn");
        EXPECT_EQ(e["message"], "no face 3.5s -> camera restart");
        EXPECT_TRUE(e["extra"]["framesDelivered"].is_number_integer());
        numbers.push_back(e["extra"]["heal"].get<int>());
    }
    std::sort(numbers.begin(), numbers.end());  // the events may arrive in either order
    EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
}

TEST(LivenessControllerFlowTest, AFaceAfterAHealLeadsOnToTheHold) {
    SessionScenario s;
    // The face appears during the pause of the first heal, which began at about 3.55 s and ends at
    // about 4.35 s.
    LivenessController& c = s.start({{0ms, FaceState::noFace()}, {4'000ms, goodFace()}});
    s.runTo(3'800ms);
    EXPECT_EQ(s.camera->restartCalls(), 1);
    // Six good ticks after the pause put the hold at about 4.7 s, and it lasts nearly a second, so
    // 5.5 s falls inside it.
    s.runTo(5'500ms);
    EXPECT_EQ(c.phase.get(), Phase::hold);
    EXPECT_EQ(s.camera->restartCalls(), 1);
}

TEST(LivenessControllerFlowTest, CapturedEndingInPassiveModeDeliversTheSelfie) {
    SessionScenario s;
    LivenessController& c = s.start({{0ms, goodFace()}});
    s.runTo(10s);

    // A passive session has no action phase and goes from the hold straight to the submit.
    EXPECT_EQ(s.phaseSequence(), (std::vector<std::string>{"position", "hold", "submit", "done"}));
    const auto holdAt = *SessionScenario::firstTime(s.phases, "hold");
    const auto submitAt = *SessionScenario::firstTime(s.phases, "submit");
    const auto doneAt = *SessionScenario::firstTime(s.phases, "done");
    EXPECT_GE(holdAt, 360ms);  // six good ticks first
    EXPECT_LE(holdAt, 500ms);
    // A full hold, then the 300 ms pause of a session without a clip.
    EXPECT_GE(submitAt - holdAt, 950ms);
    EXPECT_LE(submitAt - holdAt, 1'100ms);
    // Nothing is sent here, so submit and done fall on the same virtual instant.
    EXPECT_EQ(doneAt, submitAt);

    ASSERT_EQ(s.results.size(), 1u);
    const KestrovanResult& r = s.results[0];
    EXPECT_EQ(r.outcome(), "captured");
    EXPECT_FALSE(r.isLive());
    EXPECT_FALSE(r.score());
    EXPECT_FALSE(r.errorCode());
    ASSERT_TRUE(r.selfieImageB64());
    // The delivered selfie is the same image the controller published for the screen, not another
    // frame.
    EXPECT_EQ(r.selfieImageB64(), c.bestImageB64.get());
    EXPECT_EQ(r.frameImagesB64().size(), 1u);  // the selfie, echoed
    EXPECT_TRUE(r.payloadJson());

    EXPECT_EQ(c.outcome.get(), "captured");
    EXPECT_EQ(c.big.get(), localized("captured"));
    EXPECT_EQ(c.hint.get(), localized("echo_hint"));
    // Without actions the session still counts one step, and it is complete at the end.
    EXPECT_EQ(c.steps.get(), 1);
    EXPECT_EQ(c.step.get(), 1);
    EXPECT_EQ(c.ring.get(), 1.0f);
    EXPECT_TRUE(c.tracker().locked);
    EXPECT_FALSE(s.camera->running());
    EXPECT_TRUE(c.flowTask().done());
}

TEST(LivenessControllerFlowTest, CapturedResultWaitsTheClosingPause) {
    SessionScenario s;
    s.start({{0ms, goodFace()}});
    s.runTo(3s);
    ASSERT_EQ(s.results.size(), 1u);
    const auto doneAt = *SessionScenario::firstTime(s.phases, "done");

    // The time of done is known only once the first run is over. Virtual time makes a second run
    // with the same script reach it at the same moment, so that run can stop 10 ms before and
    // after the 900 ms pause.
    SessionScenario t;
    t.start({{0ms, goodFace()}});
    t.runTo(doneAt + 890ms);
    EXPECT_TRUE(t.results.empty());
    t.runTo(doneAt + 910ms);
    EXPECT_EQ(t.results.size(), 1u);
}

TEST(LivenessControllerFlowTest, ImagesOnlyCapturedEndingCarriesTheIdentifiers) {
    ConfigChoice choice;
    choice.returnImagesOnly = true;
    SessionScenario s(choice);
    s.start({{0ms, goodFace()}});
    s.runTo(5s);
    ASSERT_EQ(s.results.size(), 1u);
    const KestrovanResult& r = s.results[0];
    EXPECT_EQ(r.outcome(), "captured");
    EXPECT_TRUE(r.selfieImageB64());
    EXPECT_EQ(r.frameImagesB64().size(), 1u);  // the one best frame
    EXPECT_EQ(r.subjectId(), "subject-1");
    ASSERT_TRUE(r.payloadJson());
    // The payload is JSON text, so the key is searched for with its quotes to avoid matching part
    // of another name.
    EXPECT_NE(r.payloadJson()->find("\"user_id\""), std::string::npos);
}

TEST(LivenessControllerFlowTest, ResultProtectionSealsTheCapturedResultWithoutImages) {
    ConfigChoice choice;
    SecurityConfig security = SecurityConfig::defaults();
    security.publicKeySource = SecurityConfig::KeySource::embedded;
    choice.security = security;
    SessionScenario s(choice);
    LivenessController& c = s.start({{0ms, goodFace()}});
    // Stops as soon as the result is there, within 10 s; the key and the sealed payload have to be
    // ready first.
    s.loop.runUntil([&] { return !s.results.empty(); }, 10s, realTimeGuard);
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_TRUE(c.v2Key());
    const KestrovanResult& r = s.results[0];
    EXPECT_EQ(r.outcome(), "captured");
    // The envelope takes the place of the plain payload; delivering both would expose what was
    // sealed.
    EXPECT_FALSE(r.payloadJson());
    EXPECT_TRUE(r.selfieImageB64());  // the images travel beside the envelope
    ASSERT_TRUE(r.encryptedPayload());
    // Opening the envelope on the server side shows that the receiver can read it, not merely that
    // some text was produced.
    const devserver::OpenedEnvelope opened = s.server.openEnvelope(*r.encryptedPayload());
    const Value& payload = opened.json["result"];
    EXPECT_EQ(payload["outcome"], "captured");
    EXPECT_EQ(payload["selfie_image"]["image_type"], "image_type_2");
    // The sealed part keeps the description of the selfie but drops its data, which would
    // otherwise be carried twice.
    EXPECT_FALSE(payload["selfie_image"].contains("image"));
}

TEST(LivenessControllerFlowTest, OneResultInTheControllersLifeAcrossSessions) {
    SessionScenario s;
    LivenessController& c = s.start({{0ms, goodFace()}});
    s.runTo(5s);
    ASSERT_EQ(s.results.size(), 1u);

    // Shown again: the session runs to its end but delivers nothing more.
    c.end();
    // Cleared so that the sequence below belongs to the second session alone.
    s.phases.clear();
    c.begin();
    s.runTo(10s);
    EXPECT_EQ(s.phaseSequence(), (std::vector<std::string>{"position", "hold", "submit", "done"}));
    // The second session reaches done, so the silence comes from the limit of one result per
    // controller and not from a session that failed to finish.
    EXPECT_EQ(s.results.size(), 1u);
}

TEST(LivenessControllerFlowTest, BeginWithoutEndReplacesTheRunningSessionTask) {
    SessionScenario s;
    LivenessController& c = s.start({{0ms, goodFace()}});
    s.runTo(700ms);  // the first session is in its hold
    // Copied before begin(), because flowTask() gives the new session's task afterwards.
    const TaskHandle<void> first = c.flowTask();
    s.phases.clear();
    c.begin();
    // The loop needs a moment to let the cancelled task unwind: being cancelled and being done are
    // separate states, and both are checked.
    s.runTo(710ms);
    EXPECT_TRUE(first.isCancelled());
    EXPECT_TRUE(first.done());
    s.runTo(10s);
    // Only the second session ran on: it started over from positioning.
    EXPECT_EQ(s.phaseSequence(), (std::vector<std::string>{"position", "hold", "submit", "done"}));
    EXPECT_EQ(s.results.size(), 1u);
}

TEST(LivenessControllerFlowTest, ABadTickRestartsTheCountOfGoodTicks) {
    SessionScenario s;
    // The off-centre face lasts 100 ms, long enough for at least one tick of about 60 ms to see
    // it.
    LivenessController& c = s.start({{0ms, goodFace()}, {200ms, offCentreFace()}, {300ms, goodFace()}});
    s.runTo(3s);
    const auto holdAt = SessionScenario::firstTime(s.phases, "hold");
    ASSERT_TRUE(holdAt);
    // Six good ticks counted from 300 ms give 660 ms at the earliest. If the ticks before the bad
    // one still counted, the hold would begin sooner.
    EXPECT_GE(*holdAt, 300ms + 360ms);
    EXPECT_TRUE(SessionScenario::firstTime(s.bigs, localized("center_face")));
    EXPECT_EQ(c.phase.get(), Phase::done);
}

TEST(LivenessControllerFlowTest, PoorLightBlocksTheHoldOnlyWhenTheFaceIsDim) {
    struct Case {
        const char* name;
        LightingAnalyzer::Verdict verdict;
        float faceLuma;
        bool holds;
    };
    // The limit for the face is 55: 55 passes and 54 does not. An unmeasured face at -1 counts as
    // dim, while under a good verdict a face as dark as 20 passes because its brightness is then
    // not considered.
    const Case cases[] = {
        {"good light", LightingAnalyzer::Verdict::ok, 20, true},
        {"backlit, bright face", LightingAnalyzer::Verdict::backlit, 60, true},
        {"backlit at 55", LightingAnalyzer::Verdict::backlit, 55, true},
        {"backlit, dim face", LightingAnalyzer::Verdict::backlit, 54, false},
        {"backlit, unmeasured face", LightingAnalyzer::Verdict::backlit, -1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SessionScenario s;
        s.camera->setLightingState(LightingAnalyzer::LightingState{k.verdict, k.faceLuma, 200, 0});
        LivenessController& c = s.start({{0ms, goodFace()}});
        s.runTo(2s);
        EXPECT_EQ(SessionScenario::firstTime(s.phases, "hold").has_value(), k.holds);
        // The titles and hints are dereferenced, so they are looked up only for a verdict other
        // than ok. A blocked session must tell the user about the light instead of asking them to
        // hold still.
        if (k.verdict != LightingAnalyzer::Verdict::ok && !k.holds) {
            EXPECT_EQ(c.big.get(), *verdictTitle(k.verdict));
            EXPECT_EQ(c.hint.get(), *verdictHint(k.verdict));
        }
    }
}

TEST(LivenessControllerFlowTest, LeavingTheOvalDuringTheHoldRestartsItsTime) {
    SessionScenario s;
    // At 1,000 ms the hold has run for at most about 640 ms, just short of its full time, so the
    // interruption still falls within it.
    LivenessController& c = s.start({{0ms, goodFace()}, {1'000ms, offCentreFace()}, {1'200ms, goodFace()}});
    s.runTo(1'150ms);
    // Leaving the oval does not send the session back to positioning; it stays in the hold with
    // only the oval marked as not met.
    EXPECT_EQ(c.phase.get(), Phase::hold);
    EXPECT_FALSE(c.ovalOk.get());
    s.runTo(5s);
    const auto submitAt = *SessionScenario::firstTime(s.phases, "submit");
    // The hold needs its whole 650 ms again after the return at 1,200 ms, plus the 300 ms pause:
    // 2,150 ms at the earliest. Uninterrupted it would have submitted by about 1,600 ms.
    EXPECT_GE(submitAt, 1'200ms + 650ms + 300ms);
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_EQ(s.results[0].frameImagesB64().size(), 1u);  // one selfie, not a second one
}

TEST(LivenessControllerFlowTest, PhoneMotionDuringTheHoldAsksForAStillPhone) {
    SessionScenario s;
    // The controller is made first, so the motion changes can be scheduled before the session
    // starts and their delays count from time zero.
    s.make();
    DeviceMotion shaking;
    shaking.rotationRate.x = 2.0;
    // By 600 ms the hold has begun, since it starts no later than 500 ms with a good face, so the
    // shaking interrupts the hold and not the positioning.
    s.loop.postDelayed(600ms, [&] { s.motion->hold(shaking); });
    s.loop.postDelayed(1'500ms, [&] { s.motion->hold(DeviceMotion{}); });
    LivenessController& c = s.start({{0ms, goodFace()}});
    s.runTo(1'400ms);
    EXPECT_EQ(c.phase.get(), Phase::hold);
    EXPECT_EQ(c.hint.get(), localized("keep_phone_steady"));
    s.runTo(5s);
    const auto submitAt = *SessionScenario::firstTime(s.phases, "submit");
    // The time starts over once the phone is still at 1,500 ms, which puts the submit at 2,450 ms
    // or later.
    EXPECT_GE(submitAt, 1'500ms + 650ms + 300ms);
    EXPECT_EQ(s.results.size(), 1u);
}

TEST(LivenessControllerFlowTest, UnavailableMotionNeverInterruptsTheHold) {
    SessionScenario s;
    // Set before start(), which builds the controller. A device without motion data must be
    // treated as still; if it counted as moving, the hold would never complete.
    s.motionAvailable = false;
    s.start({{0ms, goodFace()}});
    // An undisturbed session delivers after about 2.5 s, so a hold that had to start over would
    // probably miss this limit.
    s.runTo(3s);
    EXPECT_EQ(s.results.size(), 1u);
}

}  // namespace
}  // namespace kestrovan::scenario
