// A second face during an action restarts the session from positioning without ending it;
// the depth gate of the face-tracking engine judges a "live" verdict.

#include "SessionScenario.h"

#include "KestrovanLive/session/ActionTexts.h"

#include <gtest/gtest.h>

namespace kestrovan::scenario {
namespace {

using devserver::Endpoint;

// The observer on the title drives the whole scenario: the first blink request brings in a second
// face, the second one gets a real blink. The frames, passes and counters at the end must then
// reflect the second round alone.
TEST(LivenessControllerRestartTest, ASecondFaceDuringAnActionRestartsFromPositioning) {
    ConfigChoice choice;
    choice.mode = LivenessMode::active;
    SessionScenario s(choice);
    s.challenge = ResolvedChallenge{{"blink"}, 1, false, false};
    LivenessController& c = s.make();
    int asked = 0;
    s.subscriptions.push_back(c.big.subscribe([&](const std::string& text) {
        if (text != actionTitle("blink")) return;
        // The counter is raised before the comparison, so the first title takes this branch and
        // each later one takes the other.
        if (++asked == 1) {
            // First time: someone else looks into the camera for 100 ms.
            FaceState two = goodFace();
            two.multi = true;
            // The second face is present from 200 ms to 300 ms after the title. Faces are captured
            // by value because these tasks run after the observer has returned.
            s.loop.postDelayed(200ms, [&s, two] { s.camera->setFeedFace(two); });
            s.loop.postDelayed(300ms, [&s] { s.camera->setFeedFace(goodFace()); });
        } else {
            FaceState closed = goodFace();
            closed.eyeOpen = 0.1f;
            // The blink lasts from 300 ms to 500 ms after the second title.
            s.loop.postDelayed(300ms, [&s, closed] { s.camera->setFeedFace(closed); });
            s.loop.postDelayed(500ms, [&s] { s.camera->setFeedFace(goodFace()); });
        }
    }));
    s.start({{0ms, goodFace()}});
    s.runTo(30s);

    EXPECT_EQ(asked, 2);
    // The restart goes back to "position", not just to "hold", and no "error" or "done" comes
    // between the two rounds.
    EXPECT_EQ(s.phaseSequence(), (std::vector<std::string>{"position", "hold", "action", "position", "hold", "action",
                                                            "submit", "done"}));
    // The tracker, locked since the hold, reports the second face as a continuity break.
    EXPECT_TRUE(SessionScenario::firstTime(s.bigs, localized("keep_in_view")));
    // A restart caused by a second face is charged neither as a timeout nor as a motion violation.
    EXPECT_EQ(c.uxTimeouts(), 0);
    EXPECT_EQ(c.motionViolations(), 0);
    ASSERT_EQ(s.results.size(), 1u);
    EXPECT_EQ(s.results[0].outcome(), "captured");
    // Only the second round's frames: its selfie, two "look" frames and the blink.
    EXPECT_EQ(s.results[0].frameImagesB64().size(), 4u);
    // The interrupted action of the first round never counted as passed.
    EXPECT_EQ(c.passTick.get(), 1);
}

// The service says "live" in each row, so a different outcome comes from the depth gate on the
// device.
TEST(LivenessControllerRestartTest, TheDepthGateOfTheFaceTrackingEngineJudgesALiveVerdict) {
    struct Case {
        const char* name;
        bool requireDepth;
        std::optional<DepthSignal> depth;
        std::string outcome;
        std::string assurance;
        bool gatePass;
    };
    // The gate rejects only when depth is required and a flat face was measured. With nothing
    // measured it lets the verdict stand at "standard" assurance; "high" appears in the row where
    // required depth was confirmed.
    const Case cases[] = {
        {"required, flat face", true, DepthSignal(false, 0.02f), "not_live", "standard", false},
        {"required, real relief", true, DepthSignal(true, 0.05f), "live", "high", true},
        {"not required, flat face", false, DepthSignal(false, 0.02f), "live", "standard", true},
        {"required, nothing measured", true, std::nullopt, "live", "standard", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ConfigChoice choice;
        choice.submitToServer = true;
        choice.requireDepth = k.requireDepth;
        SessionScenario s(choice);
        // Support is declared before the controller is made, and the check that follows confirms
        // it chose the face-tracking engine. On the other engine the depth checks would mean
        // nothing.
        s.faceTrackingSupported = true;
        s.camera->setDepthSignal(k.depth);
        s.server.setVerdictOverride(devserver::VerdictOverride{"live", 0.9, std::nullopt});
        LivenessController& c = s.make();
        ASSERT_TRUE(c.usesFaceTrackingEngine());
        s.start({{0ms, goodFace()}});
        ASSERT_TRUE(s.runToResult());

        const KestrovanResult& r = s.results[0];
        EXPECT_EQ(r.outcome(), k.outcome);
        EXPECT_EQ(r.isLive(), k.outcome == "live");
        EXPECT_EQ(r.assurance(), k.assurance);
        // A rejection by the gate gets its own hint, so the user sees that depth was the cause.
        if (!k.gatePass) {
            EXPECT_EQ(c.big.get(), localized("not_verified"));
            EXPECT_EQ(c.hint.get(), localized("depth_failed"));
        }

        // The verify body already carries the gate's result, so the service can see that a "live"
        // answer will be turned down.
        const auto verifies = s.server.received().of(Endpoint::verify);
        ASSERT_EQ(verifies.size(), 1u);
        ASSERT_TRUE(verifies[0].json);
        const Value& body = *verifies[0].json;
        EXPECT_EQ(body["face_engine"], "arkit_truedepth");
        EXPECT_EQ(body["assurance"], k.assurance);
        if (k.depth) {
            ASSERT_TRUE(body.contains("depth"));
            EXPECT_EQ(body["depth"]["ok"], k.depth->ok());
            // The relief is a float on this side and a double in the JSON, so it is compared with
            // a tolerance.
            EXPECT_NEAR(body["depth"]["relief"].get<double>(), k.depth->relief(), 1e-6);
            EXPECT_EQ(body["depth"]["source"], "truedepth");
            EXPECT_EQ(body["depth"]["required"], k.requireDepth);
            // A measured signal makes the gate enforceable, whether or not depth is required.
            EXPECT_EQ(body["depth"]["enforceable"], true);
            EXPECT_EQ(body["depth"]["gate_pass"], k.gatePass);
        } else {
            // Without a measurement the entry is still sent, with relief 0 and source "none". It
            // is required yet not enforceable, which is why the gate passes.
            EXPECT_EQ(body["depth"], (Value{{"ok", false}, {"relief", 0}, {"source", "none"}, {"required", true},
                                            {"enforceable", false}, {"gate_pass", true}}));
        }

        const auto done = s.logEvents("flow_done");
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0]["message"], k.outcome);
        // The rejection is also logged, so a "not_live" made on the device can be told from one
        // given by the service.
        EXPECT_EQ(done[0]["extra"]["depth_reject"], !k.gatePass);
    }
}

}  // namespace
}  // namespace kestrovan::scenario
