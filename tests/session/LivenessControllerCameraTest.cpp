// A whole session on the landmark engine that a controller builds itself, over a replay
// source, in real time.

#include "SessionScenario.h"

#include "KestrovanLive/capture/CameraController.h"
#include "KestrovanLive/capture/FaceObservationScript.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/landmarks/ScriptedLandmarkDetector.h"
#include "KestrovanLive/platform/net/ScriptedPathSource.h"
#include "KestrovanLive/platform/random/ScriptedRandom.h"
#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "KestrovanLive/platform/store/KeyValueStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace kestrovan::scenario {
namespace {

namespace fs = std::filesystem;

// The environment names a replay path and a detector factory but no camera, so the controller has
// to build its own.
TEST(LivenessControllerCameraTest, APassiveSessionRunsOnTheLandmarkEngineOverAReplay) {
    std::random_device seed;
    // A random suffix keeps test runs that share the temporary folder apart.
    const fs::path folder = fs::temp_directory_path() / ("kv-session-replay-" + std::to_string(seed()));
    fs::create_directories(folder);
    // A picture of one plain colour is enough, because the scripted detector reports the face
    // whatever the frame shows.
    const auto jpeg = encodeJpeg(*Bitmap::filled(640, 480, Bgra{120, 140, 160, 255}), 0.9);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the controller opens it.
    std::ofstream(folder / "face.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));

    devserver::DevServer server;
    server.start();
    RunLoop loop;
    auto faces = std::make_shared<ScriptedLandmarkDetector::Script>();
    faces->setStanding(observationsShowing(goodFace()));
    auto motion = std::make_unique<ScriptedMotionSource>(true);
    motion->hold(DeviceMotion{});
    ChallengeConfigCache cache([&] { return loop.nowMs(); });

    // The loop and the challenge cache go in as plain pointers, so both must outlive the
    // controller. They are declared before it, and the inner block destroys it first.
    SessionEnvironment env;
    env.loop = &loop;
    env.camera.replayPath = (folder / "face.jpg").string();
    env.makeLandmarkDetector = ScriptedLandmarkDetector::factory(faces);
    env.lifecycle = std::make_shared<HostLifecycle>();
    env.motionSource = std::move(motion);
    env.pathSource = std::make_unique<ScriptedPathSource>();
    env.random = std::make_shared<SeededRandom>(3);
    env.challengeCache = &cache;
    env.keys.store = std::make_shared<MemoryKeyValueStore>();

    std::vector<KestrovanResult> results;
    {
        LivenessController c(makeConfig(server.baseUrl(), submittingChoice()),
                             [&](const KestrovanResult& r) { results.push_back(r); }, std::move(env));
        // Shows that the controller made the real camera class rather than a test double.
        ASSERT_NE(dynamic_cast<CameraController*>(&c.camera()), nullptr);
        std::vector<std::string> phases;
        // The subscription must be kept in a variable for as long as phases are to be recorded. It
        // is declared after the list, so it ends before the list does.
        const Subscription watch =
            c.phase.subscribe([&](const Phase& p) { phases.emplace_back(phaseName(p)); });
        c.begin();
        // The loop runs in real time here, so 60 seconds is a bound for a hanging session, not the
        // expected length.
        ASSERT_TRUE(loop.runUntil([&] { return !results.empty(); }, std::chrono::seconds(60)));
        c.end();

        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].errorCode()) << *results[0].errorCode();
        EXPECT_TRUE(results[0].selfieImageB64());  // the selfie came from the replayed frames
        EXPECT_EQ(phases, (std::vector<std::string>{"position", "hold", "submit", "done"}));
        EXPECT_GT(c.camera().framesDelivered(), 0);
        EXPECT_EQ(c.camera().cameraInfo()["camera_type"], "ReplaySource");
        EXPECT_EQ(server.received().of(devserver::Endpoint::verify).size(), 1u);
    }
    std::error_code ignored;
    // The overload with an error code doesn't throw, so a failed clean-up can't fail the test.
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kestrovan::scenario
