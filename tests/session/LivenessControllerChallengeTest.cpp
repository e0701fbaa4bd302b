// Active sessions in virtual time: illumination, challenge actions, the time-out ladder,
// motion strikes and continuity breaks.

#include "SessionScenario.h"

#include "KestrovanLive/session/ActionTexts.h"

#include <gtest/gtest.h>

namespace kestrovan::scenario {
namespace {

/// Blink, then smile, in this order (the landmark engine adds one action to the count of 1).
ResolvedChallenge blinkThenSmile(bool illumination = false) { return {{"blink", "smile"}, 1, illumination, false}; }

// Starts from a fresh good face and changes only the eyes, so a switch back to goodFace() is what
// reopens them. performActions uses 0.1 as the closed value.
FaceState withEyes(float eyeOpen) {
    FaceState face = goodFace();
    face.eyeOpen = eyeOpen;
    return face;
}

// Differs from the good face in the smile alone, so position and coverage stay the same and the
// switch cannot count as a jump of the face.
FaceState smiling() {
    FaceState face = goodFace();
    face.smile = 0.5f;
    return face;
}

/// Closes the eyes whenever a blink is asked for and smiles whenever a smile is asked for.
void performActions(SessionScenario& s) {
    // Dereferences the controller, so make() must have run before this helper is called. The
    // subscription is stored in the scenario because it has to outlive this function.
    s.subscriptions.push_back(s.controller->big.subscribe([&s](const std::string& text) {
        if (text == actionTitle("blink")) {
            // Both delays count from the moment the title appears: the eyes close at 300 ms and
            // reopen at 500 ms, a blink of 200 ms. Without the second switch the eyes would stay
            // shut for the rest of the session.
            s.loop.postDelayed(300ms, [&s] { s.camera->setFeedFace(withEyes(0.1f)); });
            s.loop.postDelayed(500ms, [&s] { s.camera->setFeedFace(goodFace()); });
        } else if (text == actionTitle("smile")) {
            // The smile lasts from 300 ms to 600 ms after the prompt, then the neutral face
            // returns for whatever is asked next.
            s.loop.postDelayed(300ms, [&s] { s.camera->setFeedFace(smiling()); });
            s.loop.postDelayed(600ms, [&s] { s.camera->setFeedFace(goodFace()); });
        }
    }));
}

TEST(LivenessControllerChallengeTest, PassedActionsAddTheirFramesAndLeadToTheCapture) {
    SessionScenario s(activeChoice());
    s.challenge = blinkThenSmile();
    LivenessController& c = s.make();
    performActions(s);
    s.start({{0ms, goodFace()}});
    s.runTo(20s);

    EXPECT_EQ(s.phaseSequence(), (std::vector<std::string>{"position", "hold", "action", "submit", "done"}));
    // With illumination off only the two planned actions count as steps, and the session must end
    // with the step equal to the total.
    EXPECT_EQ(c.steps.get(), 2);
    EXPECT_EQ(c.step.get(), 2);
    EXPECT_EQ(c.passTick.get(), 2);
    EXPECT_EQ(c.uxTimeouts(), 0);
    ASSERT_EQ(s.results.size(), 1u);
    // The selfie, two "look" frames of the hold and one frame per passed action.
    EXPECT_EQ(s.results[0].frameImagesB64().size(), 5u);
    EXPECT_EQ(s.results[0].outcome(), "captured");
    EXPECT_EQ(s.haptics->impacts(ImpactStyle::medium), 2u);
}

TEST(LivenessControllerChallengeTest, IlluminationFlashesThreeColoursAndCountsAsAStep) {
    SessionScenario s(activeChoice());
    s.challenge = blinkThenSmile(true);
    LivenessController& c = s.make();
    std::vector<std::optional<Color>> flashes;
    // Subscribed before the session starts, so the list holds every flash from the first one on.
    s.subscriptions.push_back(c.flashColor.subscribe([&](const std::optional<Color>& col) { flashes.push_back(col); }));
    std::vector<std::int64_t> stepValues;
    s.subscriptions.push_back(c.step.subscribe([&](const std::int64_t& v) { stepValues.push_back(v); }));
    performActions(s);
    s.start({{0ms, goodFace()}});
    s.runTo(20s);

    EXPECT_EQ(s.phaseSequence(), (std::vector<std::string>{"position", "hold", "illum", "action", "submit", "done"}));
    // Three colours and then nullopt, which clears the flash. A colour shown twice or a second
    // clear would change the count.
    ASSERT_EQ(flashes.size(), 4u);
    EXPECT_EQ(flashes[0], Color::white());
    EXPECT_EQ(flashes[3], std::nullopt);
    EXPECT_EQ(c.steps.get(), 3);
    // The exact list also shows that no step is skipped, repeated or taken back: 0 at the outset,
    // 1 for the illumination, then one for each of the two actions.
    EXPECT_EQ(stepValues, (std::vector<std::int64_t>{0, 1, 2, 3}));
    ASSERT_TRUE(c.lastIllum());
    EXPECT_EQ((*c.lastIllum())["sequence"].size(), 3u);
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_EQ(s.results[0].frameImagesB64().size(), 5u);  // the "illum" frames are never echoed
}

// Follows one unanswered action down the whole time-out ladder, then lets the session run on until
// the watchdog ends it.
TEST(LivenessControllerChallengeTest, SixTimeoutsOfOneActionReturnToPositioning) {
    SessionScenario s(activeChoice());
    s.challenge = blinkThenSmile();
    LivenessController& c = s.start({{0ms, goodFace()}});  // never blinks
    // The six attempts take 7 + 5 x 11 = 62 s. The other 4 s cover the positioning and hold before
    // them and leave room to see the return to positioning.
    s.runTo(66s);
    // 7 s for the first attempt, 11 s for each retry; no swap (every offered action is planned).
    EXPECT_EQ(c.uxTimeouts(), 6);
    EXPECT_EQ(c.uxSwaps(), 0);
    EXPECT_EQ(c.failTick.get(), 6);
    EXPECT_TRUE(SessionScenario::firstTime(s.bigs, localized("start_over")));
    const auto seq = s.phaseSequence();
    // Guards the index below: position, hold and action come first, so the fourth entry is where
    // the sixth time-out leads.
    ASSERT_GE(seq.size(), 4u);
    EXPECT_EQ(seq[3], "position");
    EXPECT_TRUE(SessionScenario::firstTime(s.hints, actionRetryHint("blink")));

    const auto timeouts = s.logEvents("action_timeout");
    ASSERT_EQ(timeouts.size(), 6u);
    std::vector<int> attempts;
    for (const Value& e : timeouts) {
        EXPECT_EQ(e["message"], "blink");
        attempts.push_back(e["extra"]["attempt"].get<int>());
    }
    // Log events may arrive in another order than they were sent, so the attempts are sorted
    // before they are compared.
    std::sort(attempts.begin(), attempts.end());
    EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // Going back to positioning does not restart the 90 s watchdog. The second round begins after
    // about 64 s and cannot reach six more time-outs before 90 s, so the session ends with the
    // watchdog's code.
    s.runTo(100s);
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_EQ(s.results[0].errorCode(), "timeout");
}

// The good face never turns its head, so the first action can only time out; the third time-out
// brings the replacement.
TEST(LivenessControllerChallengeTest, TheThirdTimeoutSwapsTheActionOnce) {
    SessionScenario s(activeChoice());
    // Plan: turn_left, blink; turn_left is its only head-pose action, so the swap takes the
    // first other head-pose action offered.
    s.challenge = ResolvedChallenge{{"turn_left", "blink", "turn_right", "smile"}, 1, false, false};
    LivenessController& c = s.make();
    bool turnRightAsked = false;
    // The title is replaced by later texts, so the flag latches with |= and stays true once the
    // new action has been asked for.
    s.subscriptions.push_back(
        c.big.subscribe([&](const std::string& t) { turnRightAsked |= t == actionTitle("turn_right"); }));
    s.start({{0ms, goodFace()}});
    // Three time-outs take 29 s. The extra 4 s cover positioning, the hold and the swap, yet end
    // well before a fourth time-out 11 s later, which would spoil the count of 3.
    s.runTo(7s + 11s + 11s + 4s);
    EXPECT_EQ(c.uxTimeouts(), 3);
    EXPECT_EQ(c.uxSwaps(), 1);
    EXPECT_TRUE(SessionScenario::firstTime(s.bigs, localized("try_something_else")));
    EXPECT_TRUE(turnRightAsked);
}

TEST(LivenessControllerChallengeTest, ThreeMotionStrikesEndTheSessionWithDeviceMotion) {
    SessionScenario s(activeChoice());
    s.challenge = blinkThenSmile();
    LivenessController& c = s.make();
    DeviceMotion jolt;
    jolt.rotationRate.x = 8.0;
    // The phone shakes whenever an action runs and is still otherwise.
    s.subscriptions.push_back(c.big.subscribe([&](const std::string& t) {
        // The shaking goes on until one of the texts below appears. It has to stop then, because a
        // moving phone also holds up the hold phase, and the session would never get back to an
        // action to earn its next strike.
        if (t == actionTitle("blink")) s.motion->hold(jolt);
        if (t == localized("position_title") || t == localized("restarting_security")) s.motion->hold(DeviceMotion{});
    }));
    s.start({{0ms, goodFace()}});
    // Stops short of the 90 s watchdog, so the error can only come from the strikes.
    s.runTo(60s);
    EXPECT_EQ(c.motionViolations(), 3);
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_EQ(s.results[0].errorCode(), "device_motion");
    EXPECT_EQ(c.big.get(), localized("verification_failed"));
    EXPECT_EQ(c.hint.get(), localized("too_much_movement"));
    EXPECT_TRUE(SessionScenario::firstTime(s.bigs, localized("move_head_not_phone")));
    EXPECT_TRUE(SessionScenario::firstTime(s.bigs, localized("restarting_security")));
}

TEST(LivenessControllerChallengeTest, AContinuityBreakReturnsToPositioning) {
    SessionScenario s(activeChoice());
    s.challenge = blinkThenSmile();
    LivenessController& c = s.make();
    FaceState moved = goodFace();
    moved.cx = 0.62f;  // a jump of 0.12 between two frames 33 ms apart
    bool jumped = false;
    s.subscriptions.push_back(c.big.subscribe([&](const std::string& t) {
        // The title can be shown again after the return to positioning; the flag keeps the jump to
        // a single one.
        if (t == actionTitle("blink") && !jumped) {
            jumped = true;
            // The feed is never switched back. The face stays at 0.62, which is still good enough
            // for the second hold, so only the sudden change breaks the continuity and not the new
            // place.
            s.loop.postDelayed(200ms, [&s, moved] { s.camera->setFeedFace(moved); });
        }
    }));
    s.start({{0ms, goodFace()}});
    s.runTo(8s);
    EXPECT_TRUE(SessionScenario::firstTime(s.bigs, localized("keep_in_view")));
    const auto seq = s.phaseSequence();
    // The range below takes five entries, so a shorter sequence must stop the test here.
    ASSERT_GE(seq.size(), 5u);
    EXPECT_EQ((std::vector<std::string>(seq.begin(), seq.begin() + 5)),
              (std::vector<std::string>{"position", "hold", "action", "position", "hold"}));
    // Refuses only the combination: a break still flagged while the session is positioning again.
    // The flag alone or the phase alone passes.
    EXPECT_FALSE(c.continuityBreak() && c.phase.get() == Phase::position);
}

}  // namespace
}  // namespace kestrovan::scenario

namespace kestrovan::scenario {
namespace {

/// Makes real clip recorders timed by the loop's virtual clock, and keeps them for the test.
void recordClips(SessionScenario& s, std::vector<std::shared_ptr<ClipRecorder>>& made) {
    // Captures both arguments by reference, so the scenario and the vector must outlive the
    // session that calls this factory.
    s.makeClip = [&s, &made] {
        ClipRecorder::Options options;
        // Gives the loop's elapsed time in seconds as a double, so the length of a clip follows
        // virtual time and not how fast the test runs.
        options.clock = [&s] { return std::chrono::duration<double>(s.loop.elapsed()).count(); };
        options.realTime = false;
        auto recorder = ClipRecorder::create(options);
        // This second owner keeps the recorder alive after the session lets go of it, so a test
        // can still ask whether it was closed.
        made.push_back(recorder);
        return recorder;
    };
}

TEST(LivenessControllerClipTest, PassiveSessionWaitsForThreeSecondsOfClipAndSendsIt) {
    ConfigChoice choice;
    choice.recordVideo = true;
    choice.submitToServer = true;
    SessionScenario s(choice);
    std::vector<std::shared_ptr<ClipRecorder>> made;
    // The factory is put in place before make(), as in startStuckWhileRecording, where it precedes
    // start().
    recordClips(s, made);
    s.server.setVerdictOverride(devserver::VerdictOverride{"live", 0.9, std::nullopt});
    LivenessController& c = s.make();
    std::vector<float> rings;
    s.subscriptions.push_back(c.ring.subscribe([&](const float& v) { rings.push_back(v); }));
    s.start({{0ms, goodFace()}});
    // Waits for the result itself rather than a fixed time, since this session also has to get an
    // answer from the server.
    ASSERT_TRUE(s.loop.runUntil([&] { return !s.results.empty(); }, 100s, realTimeGuard));
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(made[0]);

    const auto holdAt = *SessionScenario::firstTime(s.phases, "hold");
    const auto submitAt = *SessionScenario::firstTime(s.phases, "submit");
    // With the hold at 400 ms and the submit at 4,060 ms this gives 3,000 ms. The bounds allow for
    // ticks on either side of the three seconds.
    const auto clipWait = submitAt - holdAt - 660ms;  // the hold's own ticks first
    EXPECT_GE(clipWait, 2'900ms);
    EXPECT_LE(clipWait, 3'400ms);
    // A value strictly inside this range shows the ring filling gradually while the clip runs, not
    // jumping from start to full.
    EXPECT_TRUE(std::any_of(rings.begin(), rings.end(), [](float v) { return v > 0.3f && v < 0.9f; }));

    const auto verifies = s.server.received().of(devserver::Endpoint::verify);
    ASSERT_EQ(verifies.size(), 1u);
    ASSERT_TRUE(verifies[0].json);
    EXPECT_EQ((*verifies[0].json)["video_mime"], "video/mp4");
    EXPECT_FALSE((*verifies[0].json)["video_b64"].get<std::string>().empty());
    EXPECT_TRUE(made[0]->closed());
    EXPECT_FALSE(s.camera->clip());
}

ConfigChoice recordingChoice() {
    ConfigChoice choice = activeChoice();
    choice.recordVideo = true;
    return choice;
}

/// Starts a session whose user never blinks, so it stays in its first action with the clip
/// of the hold recording; runs it for 10 s.
void startStuckWhileRecording(SessionScenario& s, std::vector<std::shared_ptr<ClipRecorder>>& made) {
    s.challenge = blinkThenSmile();
    recordClips(s, made);
    s.start({{0ms, goodFace()}});
    // By 10 s the first 7 s attempt has timed out and the 11 s retry is running, so the session is
    // still busy with the blink.
    s.runTo(10s);
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(made[0]);
    // The camera must hold the very recorder the factory made, still open; otherwise the callers'
    // checks that it was released would prove nothing.
    EXPECT_EQ(s.camera->clip(), made[0]);
    EXPECT_FALSE(made[0]->closed());
}

TEST(LivenessControllerClipTest, TheWatchdogCancelsARunningClip) {
    SessionScenario s(recordingChoice());
    std::vector<std::shared_ptr<ClipRecorder>> made;
    startStuckWhileRecording(s, made);
    // A failed ASSERT in the helper returns only from the helper, so the test has to stop itself
    // before it uses made[0].
    ASSERT_FALSE(HasFatalFailure());
    s.runTo(90s);
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_EQ(s.results[0].errorCode(), "timeout");
    EXPECT_FALSE(s.camera->clip());
    EXPECT_TRUE(made[0]->closed());
}

TEST(LivenessControllerClipTest, EndDiscardsTheClipBeingRecorded) {
    SessionScenario s(recordingChoice());
    std::vector<std::shared_ptr<ClipRecorder>> made;
    startStuckWhileRecording(s, made);
    ASSERT_FALSE(HasFatalFailure());
    s.controller->end();
    // Checked without running the loop in between, so end() must release and close the clip before
    // it returns.
    EXPECT_FALSE(s.camera->clip());
    EXPECT_TRUE(made[0]->closed());
    // Goes past the 90 s at which the watchdog would have fired, to show that an ended session
    // stays silent.
    s.runTo(100s);
    EXPECT_TRUE(s.results.empty());
}

}  // namespace
}  // namespace kestrovan::scenario
