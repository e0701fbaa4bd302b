// The controller object: construction, begin()/end(), the derived getters and the frame handler.

#include "SessionScenario.h"

#include "KestrovanLive/capture/CameraController.h"
#include "KestrovanLive/session/PositionScore.h"

#include <gtest/gtest.h>

namespace kestrovan::scenario {
namespace {

// Drives a LivenessController through a SessionScenario, which supplies scripted camera, motion
// and network path sources and collects the results the host would get. make() builds the
// controller without beginning a session, so a test can set phase, oval and score by hand; start()
// also begins the session. Nothing waits in real time: runTo() and the loop move virtual time
// forward, and queued frames and time-outs run as it passes. The tests then read the published
// values, the source counters, the log events and the result list. Scenario settings such as face
// tracking support go in before the controller is made.
TEST(LivenessControllerTest, ConstructionStartsNothing) {
    SessionScenario s;
    LivenessController& c = s.make();
    s.loop.advance(5s);
    EXPECT_EQ(s.camera->startCalls(), 0);
    EXPECT_EQ(s.motion->updates(), 0);
    EXPECT_EQ(s.path->starts(), 0);
    EXPECT_FALSE(c.flowTask());
    EXPECT_EQ(s.location->requests(), 0);
    EXPECT_EQ(c.phase.get(), Phase::position);
    EXPECT_EQ(c.big.get(), localized("position_title"));
    EXPECT_EQ(c.hint.get(), localized("position_hint"));
    EXPECT_EQ(c.ring.get(), 0.0f);
    EXPECT_FALSE(c.outcome.get());
    EXPECT_EQ(c.pool(), (std::vector<std::string>{"turn_left", "turn_right", "look_up", "look_down", "blink", "smile"}));
    EXPECT_FALSE(c.tracker().locked);
    EXPECT_EQ(c.tracker().lastCov, 0.2f);
    EXPECT_TRUE(s.results.empty());
}

// A host may close its screen before the session began, or close it twice. Neither call may create
// a flow task or deliver a result, and the extra second on the loop would bring out anything the
// calls had queued.
TEST(LivenessControllerTest, EndWithoutBeginIsHarmless) {
    SessionScenario s;
    LivenessController& c = s.make();
    c.end();
    c.end();
    s.loop.advance(1s);
    EXPECT_TRUE(s.results.empty());
    EXPECT_FALSE(c.flowTask());
}

TEST(LivenessControllerTest, WithoutACameraFactoryTheLandmarkEngineRunsOnTheEnvironmentsCamera) {
    VirtualLoop loop;
    SessionEnvironment env;
    env.loop = &loop;
    env.camera.replayPath = "/nowhere/faces";
    env.lifecycle = std::make_shared<HostLifecycle>();
    env.motionSource = std::make_unique<ScriptedMotionSource>(false);
    env.pathSource = std::make_unique<ScriptedPathSource>();
    // The second argument is the camera factory, left null here. The environment is moved into the
    // controller, so env must not be used after this line, while the loop stays a borrowed pointer
    // and is declared first so that it outlives the controller.
    LivenessController c(makeConfig("http://127.0.0.1:9", ConfigChoice{}), nullptr, std::move(env));
    EXPECT_FALSE(c.usesFaceTrackingEngine());
    EXPECT_NE(dynamic_cast<CameraController*>(&c.camera()), nullptr);
    EXPECT_EQ(c.camera().cameraInfo(), (Value{{"source", "vision"}, {"active", false}}));
}

struct FlowStartCase {
    const char* name;
    bool faceTrackingSupported;
    bool forceVisionEngine;
    bool imagesOnly;
    std::optional<bool> encryption;  // none: no security record
    const char* engine;
    CameraEngine requested;
    bool encryptionLogged;
};

TEST(LivenessControllerTest, FlowStartNamesEngineImagesOnlyAndEncryption) {
    // The middle row shows that forcing the landmark engine wins over a device that supports face
    // tracking. It also sets encryption to false where the first row has no security record, and
    // both must log false.
    const FlowStartCase cases[] = {
        {"landmark device", false, false, false, std::nullopt, "vision", CameraEngine::landmark, false},
        {"forced landmark", true, true, true, false, "vision", CameraEngine::landmark, false},
        {"face tracking", true, false, false, true, "arkit", CameraEngine::faceTracking, true},
    };
    for (const FlowStartCase& k : cases) {
        SCOPED_TRACE(k.name);
        ConfigChoice choice;
        choice.forceVisionEngine = k.forceVisionEngine;
        choice.returnImagesOnly = k.imagesOnly;
        if (k.encryption) {
            SecurityConfig security = SecurityConfig::defaults();
            security.responseEncryption = *k.encryption;
            security.publicKeySource = SecurityConfig::KeySource::embedded;
            choice.security = security;
        }
        SessionScenario s(choice);
        // Has to come before make(), because the engine is chosen during construction:
        // requestedEngine is checked before begin() is called.
        s.faceTrackingSupported = k.faceTrackingSupported;
        LivenessController& c = s.make();
        EXPECT_EQ(s.requestedEngine, k.requested);
        EXPECT_EQ(c.usesFaceTrackingEngine(), k.requested == CameraEngine::faceTracking);
        c.begin();
        c.end();
        // The loop is not advanced between begin() and end(), so a session closed at once must
        // still leave exactly one flow_start record.
        const auto events = s.logEvents("flow_start");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["level"], "info");
        EXPECT_EQ(events[0]["message"], "");
        const Value& extra = events[0]["extra"];
        EXPECT_EQ(extra["engine"], k.engine);
        EXPECT_EQ(extra["images_only"], k.imagesOnly);
        EXPECT_EQ(extra["encryption"], k.encryptionLogged);
    }
}

TEST(LivenessControllerTest, BeginStartsSensorsCameraAndTaskAndEndStopsThem) {
    SessionScenario s;
    LivenessController& c = s.start();
    s.runTo(200ms);
    EXPECT_EQ(s.camera->startCalls(), 1);
    EXPECT_TRUE(s.camera->running());
    EXPECT_GT(s.motion->updates(), 0);
    EXPECT_TRUE(s.path->running());
    EXPECT_EQ(s.path->threadName(), "kestrovan.network");
    ASSERT_TRUE(c.flowTask());
    EXPECT_FALSE(c.flowTask().done());

    // Taken while the session runs, as the baseline for the check at 400 ms. If end() left the
    // motion source subscribed, the count would grow during those 200 ms.
    const int updates = s.motion->updates();
    c.end();
    s.runTo(400ms);
    EXPECT_FALSE(s.camera->running());
    EXPECT_EQ(s.motion->updates(), updates);
    EXPECT_FALSE(s.path->running());
    // The task handle is still set after end() and reports done; end() does not clear it.
    EXPECT_TRUE(c.flowTask().done());
    EXPECT_TRUE(s.results.empty());
}

TEST(LivenessControllerTest, DerivedGettersFollowThePhase) {
    struct Case {
        Phase phase;
        bool illuminating;
        bool challengeActive;
    };
    // Illuminating is true in illum alone, while the challenge counts as active from hold through
    // submit. A new phase needs a row here, since both getters depend on the phase alone.
    const Case cases[] = {
        {Phase::position, false, false}, {Phase::hold, false, true}, {Phase::action, false, true},
        {Phase::illum, true, true},      {Phase::submit, false, true}, {Phase::done, false, false},
        {Phase::error, false, false},
    };
    SessionScenario s;
    LivenessController& c = s.make();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(phaseName(k.phase)));
        c.phase.set(k.phase);
        EXPECT_EQ(c.isIlluminating(), k.illuminating);
        EXPECT_EQ(c.isChallengeActive(), k.challengeActive);
    }
}

TEST(LivenessControllerTest, CurrentFaceLumaIsTheCamerasLightingBrightness) {
    SessionScenario s;
    LivenessController& c = s.make();
    // The first number, 31, is the brightness that currentFaceLuma() returns; the 40 beside it
    // must not be picked up instead.
    s.camera->setLightingState(LightingAnalyzer::LightingState{LightingAnalyzer::Verdict::dark, 31, 40, 0});
    EXPECT_EQ(c.currentFaceLuma(), 31.0f);
    s.camera->setLightingState(LightingAnalyzer::LightingState{});
    // A default-constructed lighting state reads as -1 and not as 0, so callers must expect a
    // negative value.
    EXPECT_EQ(c.currentFaceLuma(), -1.0f);
}

TEST(LivenessControllerTest, FrameHandlerUpdatesOvalAndScoreOnlyWhilePositioningOrHolding) {
    struct Case {
        Phase phase;
        bool updates;
    };
    const Case cases[] = {{Phase::position, true}, {Phase::hold, true},    {Phase::action, false},
                          {Phase::illum, false},   {Phase::submit, false}, {Phase::done, false}};
    FaceState high = goodFace();  // centred horizontally, too low for the strict oval
    high.cy = 0.75f;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(phaseName(k.phase)));
        SessionScenario s;
        LivenessController& c = s.make();
        c.phase.set(k.phase);
        // Both values are seeded with what this face would not produce. In position and hold the
        // low face must turn the oval flag to false and replace 0.9; in the other listed phases
        // both seeds must survive.
        c.ovalOk.set(true);
        c.positionScore.set(0.9f);
        c.handleFace(high);
        EXPECT_EQ(c.face().cy, 0.75f);  // stored in every phase
        EXPECT_EQ(c.ovalOk.get(), !k.updates);
        EXPECT_FLOAT_EQ(c.positionScore.get(), k.updates ? positionScoreOf(high) : 0.9f);
    }
}

TEST(LivenessControllerTest, FramesAfterTheControllerIsGoneAreDropped) {
    SessionScenario s;
    s.start({{0ms, goodFace()}});
    s.runTo(300ms);
    // A frame whose handler call is still queued when the controller goes.
    ASSERT_TRUE(s.camera->pushFrame(goodFace()));
    // The order matters: the frame is queued first, then the controller goes, and only then does
    // the loop run the queued call. That call must notice that its target is gone instead of using
    // a dangling pointer.
    s.controller.reset();
    s.loop.runReady();
    s.runTo(2s);
    EXPECT_TRUE(s.results.empty());
}

TEST(LivenessControllerTest, ControllerDestroyedMidSessionDeliversNothing) {
    SessionScenario s;
    s.start({{0ms, goodFace()}});
    s.runTo(900ms);  // in the hold
    ASSERT_EQ(s.controller->phase.get(), Phase::hold);
    s.controller.reset();
    // Runs past the 90 s watchdog, so a timer that outlived the controller would show up here as a
    // timeout result.
    s.runTo(100s);
    EXPECT_TRUE(s.results.empty());
}

TEST(LivenessControllerTest, TheHostMayDestroyTheControllerFromItsResultCallback) {
    // Covers two ways to a result: with no face the session lasts until the watchdog, with a good
    // face it ends in a capture. In both, the controller is destroyed while its own callback is
    // running, so it must not touch its members after delivering.
    for (bool timeout : {false, true}) {
        SCOPED_TRACE(timeout ? "timeout result" : "captured result");
        SessionScenario s;
        s.destroyOnResult = true;
        s.start({{0ms, timeout ? FaceState::noFace() : goodFace()}});
        s.runTo(100s);
        ASSERT_EQ(s.results.size(), 1u);
        EXPECT_EQ(s.results[0].outcome(), timeout ? "error" : "captured");
        EXPECT_FALSE(s.controller);
    }
}

}  // namespace
}  // namespace kestrovan::scenario
