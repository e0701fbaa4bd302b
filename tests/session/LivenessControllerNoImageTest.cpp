// A camera that tracks the face but never yields an image: no selfie, no "look", action or
// "illum" frames. The session goes on without them and ends with one result.

#include "SessionScenario.h"

#include "KestrovanLive/session/ActionTexts.h"

#include <gtest/gtest.h>

namespace kestrovan::scenario {
namespace {

using devserver::Endpoint;

/// Closes the eyes for 200 ms whenever a blink is asked for.
void blinkWhenAsked(SessionScenario& s) {
    // The controller must already exist here, and the session must not have started, or the first
    // blink title could be missed. The token goes into the scenario's list because dropping it
    // would end the subscription at once.
    s.subscriptions.push_back(s.controller->big.subscribe([&s](const std::string& text) {
        if (text != actionTitle("blink")) return;
        FaceState closed = goodFace();
        closed.eyeOpen = 0.1f;
        // The eyes close 300 ms after the title and open at 500 ms. The closed face is captured by
        // value because the local variable is gone by the time the task runs.
        s.loop.postDelayed(300ms, [&s, closed] { s.camera->setFeedFace(closed); });
        s.loop.postDelayed(500ms, [&s] { s.camera->setFeedFace(goodFace()); });
    }));
}

TEST(LivenessControllerNoImageTest, ASessionWithoutCameraImagesEndsWithoutFrames) {
    struct Case {
        const char* name;
        LivenessMode mode;
        bool illumination;
        bool submit;
        std::string outcome;
    };
    // The verify fault set below matters just to the submitting row; the other rows end as
    // "captured" on the device and keep that outcome.
    const Case cases[] = {
        {"passive, captured", LivenessMode::passive, false, false, "captured"},
        {"active, captured", LivenessMode::active, false, false, "captured"},
        {"active with illumination, captured", LivenessMode::active, true, false, "captured"},
        {"passive, submitted", LivenessMode::passive, false, true, "referred"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ConfigChoice choice;
        choice.mode = k.mode;
        choice.submitToServer = k.submit;
        SessionScenario s(choice);
        s.challenge = ResolvedChallenge{{"blink"}, 1, k.illumination, false};
        // The fed face goes on being tracked; what is withheld is the image of each frame.
        s.camera->setFrameImage(std::nullopt);
        s.server.setFault(Endpoint::verify, devserver::Fault::withStatus(200, R"({"outcome": "referred", "score": 0.4})"));
        LivenessController& c = s.make();
        blinkWhenAsked(s);
        s.start({{0ms, goodFace()}});
        ASSERT_TRUE(s.runToResult());
        // The session is left running for another 100 s so that a second result, if one were
        // delivered, would show in the count below.
        s.runTo(s.now() + 100s);

        ASSERT_EQ(s.results.size(), 1u);
        const KestrovanResult& r = s.results[0];
        EXPECT_EQ(r.outcome(), k.outcome);
        EXPECT_FALSE(r.errorCode());
        EXPECT_FALSE(r.selfieImageB64());
        EXPECT_TRUE(r.frameImagesB64().empty());
        EXPECT_FALSE(c.bestImageB64.get());
        EXPECT_EQ(c.phase.get(), Phase::done);
        if (k.mode == LivenessMode::active) {
            EXPECT_EQ(c.passTick.get(), 1);  // the action counts as passed without its frame
            EXPECT_EQ(c.step.get(), c.steps.get());
        }
        // Without an image there is no brightness to measure, so each of the three samples holds
        // -1.0 as its luma. The step is still reported as responded, so the missing images do not
        // hold the session back.
        if (k.illumination) {
            ASSERT_TRUE(c.lastIllum());
            EXPECT_EQ((*c.lastIllum())["sequence"].size(), 3u);
            for (const Value& sample : (*c.lastIllum())["sequence"]) EXPECT_EQ(sample["luma"], -1.0);
            EXPECT_EQ((*c.lastIllum())["responded"], true);
        }
        // The verify call is still made, once, and its "frames" entry is present but empty.
        if (k.submit) {
            const auto verifies = s.server.received().of(Endpoint::verify);
            ASSERT_EQ(verifies.size(), 1u);
            ASSERT_TRUE(verifies[0].json);
            EXPECT_TRUE((*verifies[0].json)["frames"].empty());
        }
    }
}

}  // namespace
}  // namespace kestrovan::scenario
