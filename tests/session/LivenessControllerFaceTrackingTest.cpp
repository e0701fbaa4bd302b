// Whole sessions in virtual time on the face-tracking engine: a scripted AR session with a
// person in front of it who follows the screen, against the reference service.

#include "SessionScenario.h"

#include "KestrovanLive/capture/ARFaceCamera.h"
#include "KestrovanLive/platform/arface/ScriptedARSession.h"
#include "KestrovanLive/platform/image/Rotation.h"
#include "KestrovanLive/session/ActionTexts.h"
#include "examples/FaceRenderer.h"
#include "tests/capture/LoopExecutor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace kestrovan::scenario {
namespace {

/// A person before the depth camera: 0.433 m away (coverage 0.3), centred, swaying a
/// little (the drawn face more than the tracked one), with a face mesh 5 cm deep; blinks when the screen asks for a blink and smiles
/// when it asks for a smile. One frame every 33 ms on the scenario's loop, its image a
/// drawn face as the sensor delivers it (landscape).
class TrackedUser {
public:
    TrackedUser(SessionScenario& s, ScriptedARSession& session) : s_(s), session_(session) {
        s.subscriptions.push_back(s.controller->big.subscribe([this](const std::string& text) {
            if (text == actionTitle("blink")) perform(&blink_, 0.9f, 200ms);
            if (text == actionTitle("smile")) perform(&smile_, 0.8f, 300ms);
        }));
    }

    ~TrackedUser() {
        if (timer_) s_.loop.cancel(timer_);
    }

    TrackedUser(const TrackedUser&) = delete;
    TrackedUser& operator=(const TrackedUser&) = delete;

    void start() { schedule(); }

private:
    void perform(float* amount, float level, std::chrono::milliseconds hold) {
        s_.loop.postDelayed(300ms, [amount, level] { *amount = level; });
        s_.loop.postDelayed(300ms + hold, [amount] { *amount = 0; });
    }

    void schedule() {
        timer_ = s_.loop.postDelayed(33ms, [this] {
            session_.deliver(frame());
            schedule();
        });
    }

    ARFrame frame() {
        // Nobody holds perfectly still: a slow sway with a quicker tremor on top.
        const double t = std::chrono::duration<double>(s_.loop.elapsed()).count();
        const auto wave = [t](double period) { return static_cast<float>(std::sin(6.283185307 * t / period)); };
        const float yaw = 1.5f * wave(2.7) + 0.6f * wave(0.47);

        FaceState drawn;
        drawn.present = true;
        drawn.coverage = 0.3f;
        drawn.cx = 0.5f + 0.012f * wave(3.1) + 0.006f * wave(0.53);
        drawn.cy = 0.5f + 0.009f * wave(4.3) + 0.005f * wave(0.61);
        drawn.yaw = yaw;
        drawn.pitch = 1.0f * wave(3.7) + 0.5f * wave(0.71);
        drawn.eyeOpen = 1 - blink_;
        drawn.smile = smile_;
        const Bitmap& portrait = renderer_.frame(drawn, s_.controller->flashColor.get());
        if (!sensor_ || portrait.data() != drawnFrom_) {
            // The sensor sees the upright picture a quarter turn anticlockwise.
            auto turned = rotateClockwise(portrait);
            for (int k = 0; k < 2 && turned; ++k) turned = rotateClockwise(*turned);
            sensor_ = turned;
            drawnFrom_ = portrait.data();
        }

        ARFaceAnchor face = ScriptedARSession::faceAt(0.13f / 0.3f);
        face.transform = face.transform * Float4x4::rotationY(yaw * 3.14159265f / 180);
        face.blendShapes = {{BlendShapeLocation::eyeBlinkLeft, blink_},
                            {BlendShapeLocation::eyeBlinkRight, blink_},
                            {BlendShapeLocation::mouthSmileLeft, smile_},
                            {BlendShapeLocation::mouthSmileRight, smile_}};
        face.vertices = {{0, 0, 0.05f}, {0.04f, 0.02f, 0.01f}, {-0.04f, 0.02f, 0.0f}, {0, -0.06f, 0.02f}};

        ARFrame frame;
        frame.capturedImage = sensor_;
        frame.camera = ScriptedARSession::frontCamera();
        frame.anchors = {face};
        return frame;
    }

    SessionScenario& s_;
    ScriptedARSession& session_;
    demo::FaceRenderer renderer_{480, 640};
    std::optional<Bitmap> sensor_;
    const std::uint8_t* drawnFrom_ = nullptr;
    float blink_ = 0;
    float smile_ = 0;
    TimerId timer_;
};

/// An active session that submits, with blink then smile offered in this order and a count
/// of one: the planner takes the first one on the face-tracking engine, both on the
/// landmark engine.
ConfigChoice activeSubmitting(bool forceVisionEngine) {
    ConfigChoice choice = activeChoice();
    choice.submitToServer = true;
    choice.forceVisionEngine = forceVisionEngine;
    return choice;
}

TEST(LivenessControllerFaceTrackingTest, AWholeSessionOnTheScriptedDepthCamera) {
    struct Case {
        const char* name;
        bool forceVisionEngine;
        CameraEngine engine;
        std::int64_t steps;
        const char* faceEngine;
        const char* assurance;
    } cases[] = {
        {"face tracking", false, CameraEngine::faceTracking, 1, "arkit_truedepth", "high"},
        {"the landmark engine forced: one action more", true, CameraEngine::landmark, 2, "vision", "standard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionScenario s(activeSubmitting(c.forceVisionEngine));
        s.challenge = ResolvedChallenge{{"blink", "smile"}, 1, false, false};
        s.faceTrackingSupported = true;
        VirtualLoop& loop = s.loop;
        auto backend = std::make_shared<ScriptedARFaceBackend>();
        auto camera = ARFaceCamera::create(
            loop, {backend, std::make_shared<capture_testing::LoopExecutor>(loop)});
        s.engine = camera;
        LivenessController& controller = s.make();
        TrackedUser user(s, *backend->session());
        s.start({});
        user.start();
        ASSERT_TRUE(s.runToResult());

        EXPECT_EQ(s.requestedEngine, c.engine);
        EXPECT_EQ(s.phaseSequence(), (std::vector<std::string>{"position", "hold", "action", "submit", "done"}));
        EXPECT_EQ(controller.steps.get(), c.steps);
        EXPECT_EQ(controller.passTick.get(), c.steps);
        ASSERT_EQ(backend->session()->runs().size(), 1u);
        EXPECT_EQ(backend->session()->runs()[0].options, ARFaceCamera::runOptions());

        const KestrovanResult& r = s.results[0];
        EXPECT_EQ(r.outcome(), "live");
        EXPECT_EQ(r.assurance(), c.assurance);
        const auto verifies = s.server.received().of(devserver::Endpoint::verify);
        ASSERT_EQ(verifies.size(), 1u);
        ASSERT_TRUE(verifies[0].json);
        const Value& body = *verifies[0].json;
        EXPECT_EQ(body["face_engine"], c.faceEngine);
        EXPECT_EQ(body["depth"]["ok"], true);
        EXPECT_NEAR(body["depth"]["relief"].get<double>(), 0.05, 1e-6);
        EXPECT_EQ(body["camera_source"], camera->cameraInfo());
        EXPECT_GT(body["pad"]["frames"].get<int>(), 0);  // the analysers ran on the sensor's images

        const auto starts = s.logEvents("flow_start");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0]["extra"]["engine"], c.engine == CameraEngine::faceTracking ? "arkit" : "vision");
        EXPECT_EQ(controller.camera().framesDelivered(), 1);
    }
}

TEST(LivenessControllerFaceTrackingTest, TheDefaultFactoryMakesTheEngineOverThePlatformsBackend) {
    VirtualLoop loop;
    EXPECT_FALSE(SessionEnvironment::standard(loop).faceTrackingSupported) << "no depth face tracking on Linux";

    // A device that reports support gets the face-tracking engine; on Linux its backend
    // refuses the camera, so the session ends as for any camera that cannot be used.
    SessionEnvironment env;
    env.loop = &loop;
    env.faceTrackingSupported = true;
    env.motionSource = std::make_unique<ScriptedMotionSource>(false);
    env.pathSource = std::make_unique<ScriptedPathSource>();
    ChallengeConfigCache cache([&] { return loop.nowMs(); });
    env.challengeCache = &cache;
    ConfigChoice choice;
    choice.diagnostics = false;
    KestrovanConfig config = makeConfig("http://127.0.0.1:9", choice);
    cache.store(challengeCacheKey(config), ResolvedChallenge{{"blink"}, 1, false, true});
    std::vector<KestrovanResult> results;
    {
        LivenessController c(std::move(config), [&](const KestrovanResult& r) { results.push_back(r); },
                             std::move(env));
        EXPECT_TRUE(c.usesFaceTrackingEngine());
        EXPECT_NE(dynamic_cast<ARFaceCamera*>(&c.camera()), nullptr);
        c.begin();
        loop.advance(1s);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].errorCode(), "camera_unavailable");
    }
    loop.runReady();
}

}  // namespace
}  // namespace kestrovan::scenario
