#include "KestrovanLive/capture/ScriptedCamera.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"

#include "AnalyserImages.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;
using analyser_testing::uniform;

// The tests use cx as a label, to tell which frames arrived and in what order.
FaceState faceAt(float cx) {
    FaceState face;
    face.present = true;
    face.cx = cx;
    face.coverage = 0.3f;
    return face;
}

class ScriptedCameraTest : public ::testing::Test {
protected:
    // The handler checks its thread on each call, so every test that records also proves that
    // delivery happens on the loop.
    void startRecording() {
        camera.start([this](const FaceState& face) {
            EXPECT_TRUE(loop.isLoopThread());
            seen.push_back(face.cx);
        });
    }

    VirtualLoop loop;
    // Holds a reference to loop, so it has to be declared after it: it is then built later and
    // destroyed first.
    ScriptedCamera camera{loop};
    std::vector<float> seen;  // cx of every delivered face, in order
};

TEST_F(ScriptedCameraTest, DeliversFacesThroughTheLoop) {
    startRecording();
    // True means the frame was accepted, not that the handler has run.
    EXPECT_TRUE(camera.pushFrame(faceAt(0.4f)));
    EXPECT_TRUE(camera.pushFrame(faceAt(0.6f)));
    EXPECT_TRUE(seen.empty());  // not before the loop runs
    loop.runReady();
    EXPECT_EQ(seen, (std::vector<float>{0.4f, 0.6f}));
    EXPECT_EQ(camera.framesDelivered(), 2);
}

TEST_F(ScriptedCameraTest, FramesFromAnotherThreadReachTheHandlerOnTheLoop) {
    startRecording();
    std::thread queue([this] { camera.pushFrame(faceAt(0.3f)); });
    // Joined before the loop runs, so the face is certainly queued by then.
    queue.join();
    loop.runReady();
    EXPECT_EQ(seen, (std::vector<float>{0.3f}));
}

TEST_F(ScriptedCameraTest, FramesArriveOnlyWhileRunning) {
    EXPECT_FALSE(camera.pushFrame(faceAt(0.1f)));  // before start
    startRecording();
    EXPECT_TRUE(camera.running());
    camera.stop();
    EXPECT_FALSE(camera.running());
    // A refused frame is dropped and not kept for later: after the next start only 0.3 arrives.
    EXPECT_FALSE(camera.pushFrame(faceAt(0.2f)));
    startRecording();
    EXPECT_TRUE(camera.pushFrame(faceAt(0.3f)));
    loop.runReady();
    EXPECT_EQ(seen, (std::vector<float>{0.3f}));
    EXPECT_EQ(camera.startCalls(), 2);
    EXPECT_EQ(camera.stopCalls(), 1);
}

TEST_F(ScriptedCameraTest, StartReplacesAndReleasesTheHandler) {
    auto token = std::make_shared<int>(0);
    int oldCalls = 0;
    camera.start([token, &oldCalls](const FaceState&) { ++oldCalls; });
    // One reference is the local token, the other the copy inside the handler.
    EXPECT_EQ(token.use_count(), 2);
    startRecording();
    // Checked before the loop runs: start itself has to let go of the old handler and whatever it
    // captured.
    EXPECT_EQ(token.use_count(), 1);  // the first handler is gone
    camera.pushFrame(faceAt(0.5f));
    loop.runReady();
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ScriptedCameraTest, PermissionOutcomes) {
    using P = ScriptedCamera::Permission;
    struct Case {
        const char* what;
        P permission;
        bool runningAtOnce;
        bool deniedAtOnce;
        bool runningLater;
        bool deniedLater;
    };
    // While a prompt is open the camera is neither running nor denied, which is why both values at
    // once are false in the last two rows.
    const Case cases[] = {
        {"granted", P::granted, true, false, true, false},
        {"denied", P::denied, false, true, false, true},
        {"prompt answered yes", P::promptGranted, false, false, true, false},
        {"prompt answered no", P::promptDenied, false, false, false, true},
    };
    for (const auto& c : cases) {
        VirtualLoop caseLoop;
        ScriptedCamera cam(caseLoop);
        // The delay matters only for the two prompt outcomes; granted and denied take effect
        // within start.
        cam.setPermission(c.permission, 200ms);
        cam.start([](const FaceState&) {});
        EXPECT_EQ(cam.running(), c.runningAtOnce) << c.what;
        EXPECT_EQ(cam.accessDenied(), c.deniedAtOnce) << c.what;
        // At 199 ms the prompt must still be open; the next millisecond completes the 200 and
        // brings the answer.
        caseLoop.advance(199ms);
        EXPECT_EQ(cam.running(), c.runningAtOnce) << c.what;
        caseLoop.advance(1ms);
        EXPECT_EQ(cam.running(), c.runningLater) << c.what;
        EXPECT_EQ(cam.accessDenied(), c.deniedLater) << c.what;
        // A denied camera takes no frames and ignores restarts.
        cam.restart();
        EXPECT_EQ(cam.running(), c.runningLater) << c.what;
        // A restart is counted even when a denied camera ignores it.
        EXPECT_EQ(cam.restartCalls(), 1) << c.what;
    }
}

TEST_F(ScriptedCameraTest, PlaysATimedScript) {
    startRecording();
    // Each time is the gap after the previous entry, so the faces come due at 0, 30, 60 and 160
    // ms.
    camera.play({{0ms, faceAt(0.1f), std::nullopt},
                 {30ms, faceAt(0.2f), uniform(8, 8, 50)},
                 {30ms, faceAt(0.3f), std::nullopt},
                 {100ms, faceAt(0.4f), std::nullopt}});
    loop.runReady();
    EXPECT_EQ(seen, (std::vector<float>{0.1f}));
    EXPECT_FALSE(camera.grabSelfie());  // no image yet
    loop.advance(30ms);
    EXPECT_EQ(seen, (std::vector<float>{0.1f, 0.2f}));
    // The second entry brought the first image, so a selfie is possible from here on.
    EXPECT_TRUE(camera.grabSelfie());
    loop.advance(30ms);
    camera.stop();  // the last entry comes due while stopped: dropped
    loop.advance(100ms);
    EXPECT_EQ(seen, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(camera.framesDelivered(), 3);
}

TEST_F(ScriptedCameraTest, CancelledScriptDeliversNothingMore) {
    startRecording();
    // The second entry is due at 20 ms, so it is still pending when the script is cancelled at 10
    // ms.
    camera.play({{10ms, faceAt(0.1f), std::nullopt}, {10ms, faceAt(0.2f), std::nullopt}});
    loop.advance(10ms);
    camera.cancelScript();
    loop.advance(1s);
    EXPECT_EQ(seen, (std::vector<float>{0.1f}));
}

TEST_F(ScriptedCameraTest, FeedsASteadyStreamWhileRunning) {
    camera.setFrameImage(uniform(48, 64, 128));
    startRecording();
    camera.feed(faceAt(0.5f), 33ms);
    loop.advance(330ms);
    // The first frame comes after one interval, not at once: 330 / 33 = 10.
    EXPECT_EQ(seen.size(), 10u);
    // Every sixth frame is analysed, so ten frames give one result and the next would come with
    // the twelfth.
    EXPECT_EQ(camera.padScore().count, 1);  // the sixth frame was analysed
    EXPECT_TRUE(camera.grabSelfie());

    // Takes effect with the next tick, without starting the feed again.
    camera.setFeedFace(faceAt(0.7f));
    loop.advance(33ms);
    EXPECT_EQ(seen.back(), 0.7f);

    // Stopping the camera leaves the feed in place but no frames get through, so the count stays
    // at 11 until the next start.
    camera.stop();
    loop.advance(1s);
    EXPECT_EQ(seen.size(), 11u);
    startRecording();  // the stream resumes
    loop.advance(66ms);
    EXPECT_EQ(seen.size(), 13u);

    camera.stopFeed();
    loop.advance(1s);
    EXPECT_EQ(seen.size(), 13u);
}

TEST_F(ScriptedCameraTest, RestartCountsFromZeroAgain) {
    const Bitmap grey = uniform(32, 32, 128);
    startRecording();
    // Four frames stay below the sixth, so nothing has been analysed before the restart.
    for (int k = 0; k < 4; ++k) camera.pushFrame(faceAt(0.5f), grey);
    camera.restart();
    EXPECT_EQ(camera.framesDelivered(), 0);
    EXPECT_EQ(camera.restartCalls(), 1);
    for (int k = 0; k < 5; ++k) camera.pushFrame(faceAt(0.5f), grey);
    EXPECT_EQ(camera.padScore().count, 0);  // would be 1 had the count gone on to 9
    camera.pushFrame(faceAt(0.5f), grey);
    EXPECT_EQ(camera.padScore().count, 1);
}

TEST_F(ScriptedCameraTest, RestartAfterStopResumesCapture) {
    startRecording();
    camera.stop();
    camera.restart();
    EXPECT_TRUE(camera.running());
}

TEST_F(ScriptedCameraTest, ForcedReadingsAndRecords) {
    const LightingAnalyzer::LightingState backlit{LightingAnalyzer::Verdict::backlit, 60, 180, 0};
    camera.setLightingState(backlit);
    camera.setPadScore(PadScore{0.9f, 0.95f, 12});
    camera.setDepthSignal(DepthSignal(false, 0.02f));
    camera.setPoseDebug("raw(1 2 3) norm(1 2 3)");
    camera.setCameraInfo(Value{{"source", "vision"}, {"active", false}});

    startRecording();
    // Six frames make the analysers run, so there are real results that the forced ones have to
    // hide.
    for (int k = 0; k < 6; ++k) camera.pushFrame(faceAt(0.5f), uniform(16, 16, 128));
    EXPECT_EQ(camera.lightingState(), backlit);  // forced over the analysis
    camera.resetPad();
    EXPECT_EQ(camera.resetPadCalls(), 1);
    EXPECT_EQ(camera.padScore(), (PadScore{0.9f, 0.95f, 12}));  // forced over the reset
    ASSERT_TRUE(camera.depthSignal());
    EXPECT_FALSE(camera.depthSignal()->ok());
    EXPECT_FLOAT_EQ(camera.depthSignal()->relief(), 0.02f);
    EXPECT_EQ(camera.poseDebug(), "raw(1 2 3) norm(1 2 3)");
    EXPECT_EQ(toJson(camera.cameraInfo()), R"({"source":"vision","active":false})");

    // Passing nullopt lifts the override and shows what the analysers hold.
    camera.setLightingState(std::nullopt);
    camera.setPadScore(std::nullopt);
    EXPECT_EQ(camera.lightingState().faceLuma, 128.0f);  // the analysers' own result
    // The reset above did reach the analyser behind the forced score; otherwise the count would be
    // 1 from the sixth frame.
    EXPECT_EQ(camera.padScore(), (PadScore{0, 0, 0}));   // cleared by the reset
}

// The camera is destroyed with a feed tick, a script entry and a handler call still waiting in the
// loop. Only the call already queued by pushFrame may run, hence one call; the timers due at 5 and
// 10 ms must do nothing.
TEST(ScriptedCameraLifetime, PendingWorkOutlivesTheCamera) {
    VirtualLoop loop;
    int calls = 0;
    {
        ScriptedCamera camera(loop);
        camera.start([&](const FaceState&) { ++calls; });
        camera.feed(FaceState::noFace(), 10ms);
        camera.play({{5ms, FaceState::noFace(), std::nullopt}});
        camera.pushFrame(FaceState::noFace());  // its handler call is already queued
    }
    loop.advance(1s);
    EXPECT_EQ(calls, 1);
}

TEST(ScriptedCameraLifetime, CameraOutlivesItsLoop) {
    auto loop = std::make_unique<VirtualLoop>();
    auto camera = std::make_unique<ScriptedCamera>(*loop);
    camera->start([](const FaceState&) {});
    camera->feed(FaceState::noFace(), 10ms);
    // Two ticks have passed at 10 and 20 ms and a third is pending when the loop is destroyed.
    loop->advance(25ms);
    loop.reset();
    // The camera still counts as running, so the frame is accepted.
    EXPECT_TRUE(camera->pushFrame(FaceState::noFace()));  // the face has nowhere to go
    // Destroying the camera must not touch the loop that is already gone.
    camera.reset();
}

}  // namespace
}  // namespace kestrovan
