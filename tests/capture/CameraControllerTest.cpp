/*
 * Drives the camera engine from construction to release against a fake V4L2 device, a scripted
 * permission and a scripted detector. The engine's queue is normally an executor over the same
 * virtual loop that plays the main loop, so configuration, stops and deliveries wait until the
 * test runs it. Frames enter either from the fake device, whose capture thread is real, or
 * directly through captureOutput; both ways end in the handler that records faces. The fakes are
 * handed over when the engine is made, so a test that replaces one must do so before that.
 */
#include "KestrovanLive/capture/CameraController.h"
#include "KestrovanLive/capture/FaceObservationScript.h"
#include "KestrovanLive/platform/landmarks/ScriptedLandmarkDetector.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"

#include "tests/camera/FakeV4l2.h"
#include "tests/camera/LoopExecutor.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;
using camera_testing::FakeNode;
using camera_testing::FakeV4l2;
using camera_testing::LoopExecutor;
using Status = CameraAuthorizationStatus;

constexpr const char* kNode = "/dev/video0";

// Only position and yaw vary between the tests; the other values are fixed so that differences in
// the delivered faces come from these two.
FaceState faceAt(float cx, float yaw = 0) {
    FaceState face;
    face.present = true;
    face.cx = cx;
    face.coverage = 0.25f;
    face.yaw = yaw;
    face.eyeOpen = 0.3f;
    return face;
}

// Passing std::nullopt gives a sample without a picture, the case the engine has to drop.
VideoSample sampleWith(std::optional<Bitmap> image) {
    VideoSample sample;
    sample.pixelBuffer = std::move(image);
    return sample;
}

// The same size as the portrait cut of a 640 x 480 device frame, so frames fed in directly look
// like those from the device.
Bitmap frameImage() { return *Bitmap::filled(360, 480, Bgra{110, 120, 130, 255}); }

/// Signalled once from any thread.
class Signal {
public:
    // The flag is set under the lock and stays set, so a raise that comes before the wait is not
    // lost, and raising twice does no harm.
    void raise() {
        {
            std::lock_guard guard(lock_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    // The predicate covers spurious wake-ups and an earlier raise. After 20 seconds without one it
    // returns false, so the caller's assertion fails instead of the test hanging.
    bool wait() {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 20s, [this] { return raised_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// Members are destroyed in reverse order, so the engine, declared last, goes before the loop and
// the fakes it works with. Keep it last when adding members.
class CameraControllerTest : public ::testing::Test {
protected:
    void SetUp() override { io->addNode(kNode); }

    // Reads the fixture's members as they are now. Replacing io, authorization or makeDetector
    // afterwards has no effect on an engine already made.
    std::shared_ptr<CameraController> make() {
        CameraController::Options options;
        options.makeDetector = ScriptedLandmarkDetector::factory(faces);
        options.authorization = authorization;
        options.io = io;
        options.lifecycle = lifecycle;
        // Queue jobs land on the main virtual loop, so a single runReady carries out both the
        // queue's work and the deliveries it posts.
        options.queue = std::make_shared<LoopExecutor>(loop);
        if (makeDetector) options.makeDetector = makeDetector;
        engine = CameraController::create(loop, std::move(options));
        return engine;
    }

    /// Starts the engine recording every delivered face, and runs the queued configuration.
    void start() {
        // An existing engine is kept, so a test that runs several cases has to reset it first or
        // it would go on with the previous case's fakes.
        if (!engine) make();
        engine->start([this](const FaceState& face) {
            EXPECT_TRUE(loop.isLoopThread());
            delivered.push_back(face);
        });
        loop.runReady();
    }

    /// One frame through the per-frame entry, and the loop run.
    void frame(std::optional<Bitmap> image = frameImage()) {
        // Skips the device and its capture thread, which makes the number and order of frames
        // exact.
        engine->captureOutput(sampleWith(std::move(image)));
        loop.runReady();
    }

    VirtualLoop loop;
    std::shared_ptr<FakeV4l2> io = std::make_shared<FakeV4l2>();
    std::shared_ptr<ScriptedCameraAuthorization> authorization = std::make_shared<ScriptedCameraAuthorization>();
    std::shared_ptr<HostLifecycle> lifecycle = std::make_shared<HostLifecycle>();
    std::shared_ptr<ScriptedLandmarkDetector::Script> faces = std::make_shared<ScriptedLandmarkDetector::Script>();
    // Empty unless a test sets it before the engine is made; then it takes the place of the
    // scripted factory.
    LandmarkDetectorFactory makeDetector;
    std::vector<FaceState> delivered;
    std::shared_ptr<CameraController> engine;
};

TEST_F(CameraControllerTest, ConstructionTouchesNeitherCameraNorPermission) {
    // With the permission still open, a request made too early would show up as pending below.
    authorization->setStatus(Status::notDetermined);
    make();
    loop.runReady();
    EXPECT_EQ(io->opens(kNode), 0);
    EXPECT_EQ(authorization->pendingRequests(), 0u);
    EXPECT_EQ(engine->cameraInfo(), (Value{{"source", "vision"}, {"active", false}}));
    EXPECT_EQ(engine->framesDelivered(), 0);
    EXPECT_FALSE(engine->depthSignal());
    EXPECT_TRUE(engine->frontMirror());
}

// The detector, and with it the landmark model, is made by the configuration, a job of the
// engine's queue: not at construction and not on the main loop.
TEST_F(CameraControllerTest, TheDetectorIsMadeOnTheQueueWhenCaptureIsConfigured) {
    // A second loop stands for the queue here, so that work on the queue can be told from work on
    // the main loop; the fixture's shared loop would hide the difference.
    VirtualLoop queue;
    int made = 0;
    CameraController::Options options;
    options.makeDetector = [&made, inner = ScriptedLandmarkDetector::factory(faces)] {
        ++made;
        return inner();
    };
    options.authorization = authorization;
    options.io = io;
    options.lifecycle = lifecycle;
    options.queue = std::make_shared<LoopExecutor>(queue);
    engine = CameraController::create(loop, std::move(options));
    loop.runReady();
    queue.runReady();
    EXPECT_EQ(made, 0);
    engine->start([](const FaceState&) {});
    // Runs the main loop alone. A detector made there would already be counted before the queue
    // has run.
    loop.runReady();
    EXPECT_EQ(made, 0);
    queue.runReady();
    EXPECT_EQ(made, 1);
    engine->captureOutput(sampleWith(frameImage()));
    EXPECT_EQ(made, 1);  // once per engine

    engine->stop();
    queue.runReady();
    loop.runReady();
    // The engine is a fixture member and would otherwise outlive this local loop, which goes when
    // the test body ends.
    engine.reset();  // before the queue it posts to
}

TEST_F(CameraControllerTest, StartFollowsThePermission) {
    struct Case {
        const char* name;
        Status status;
        std::optional<bool> answer;  // the user's answer to the prompt
        bool runs;
    };
    const Case cases[] = {
        {"authorised", Status::authorized, std::nullopt, true},
        {"asked, granted", Status::notDetermined, true, true},
        {"asked, refused", Status::notDetermined, false, false},
        {"denied", Status::denied, std::nullopt, false},
        {"restricted", Status::restricted, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes for each case, so the open count starts at zero and no permission carries
        // over from the case before.
        io = std::make_shared<FakeV4l2>();
        io->addNode(kNode);
        authorization = std::make_shared<ScriptedCameraAuthorization>(c.status);
        engine.reset();
        start();
        if (c.answer) {
            EXPECT_EQ(io->opens(kNode), 0);  // nothing before the answer
            EXPECT_FALSE(engine->accessDenied());
            authorization->answer(*c.answer);
            loop.runReady();
        }
        // One flag settles three results: a camera that runs was opened and not refused, and one
        // that does not run was refused and never opened.
        EXPECT_EQ(engine->session().isRunning(), c.runs);
        EXPECT_EQ(engine->accessDenied(), !c.runs);
        EXPECT_EQ(io->opens(kNode) > 0, c.runs);
        if (!c.runs) {
            engine->restart();  // does nothing once refused
            loop.runReady();
            EXPECT_EQ(io->opens(kNode), 0);
        }
    }
}

TEST_F(CameraControllerTest, AnAnswerAfterTheEngineIsGoneDoesNothing) {
    authorization->setStatus(Status::notDetermined);
    start();
    // The permission request is still pending when the engine goes, so the answer below arrives
    // for an owner that no longer exists.
    engine.reset();
    authorization->answer(true);
    loop.runReady();
    EXPECT_EQ(io->opens(kNode), 0);
}

TEST_F(CameraControllerTest, ACameraTheUserMayNotOpenIsARefusedPermission) {
    // The open itself fails with EACCES although the permission is granted. The engine must report
    // that as a refusal, unlike the busy or missing cameras in the next test.
    io->editNode(kNode, [](FakeNode& node) { node.openErrno = EACCES; });
    start();  // the permission check itself said yes
    EXPECT_TRUE(engine->accessDenied());
    EXPECT_FALSE(engine->session().isRunning());
    EXPECT_EQ(engine->cameraInfo(), (Value{{"source", "vision"}, {"active", false}}));
}

TEST_F(CameraControllerTest, NoUsableCameraLeavesTheSessionEmpty) {
    struct Case {
        const char* name;
        std::function<void(FakeV4l2&)> setUp;
    };
    const Case cases[] = {
        {"no camera", [](FakeV4l2&) {}},
        {"busy",
         [](FakeV4l2& fake) {
             FakeNode node;
             node.busy = true;
             fake.addNode(kNode, node);
         }},
        {"not a video camera",
         [](FakeV4l2& fake) {
             FakeNode node;
             // The node can stream but captures metadata, not video, so it must be passed over as
             // a camera.
             node.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
             fake.addNode(kNode, node);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        io = std::make_shared<FakeV4l2>();
        c.setUp(*io);
        engine.reset();
        start();
        EXPECT_FALSE(engine->accessDenied());
        EXPECT_FALSE(engine->session().isRunning());
        EXPECT_TRUE(engine->session().inputs().empty());
        EXPECT_EQ(engine->cameraInfo(), (Value{{"source", "vision"}, {"active", false}}));
        // A node opened just to look at it has to be closed again when it turns out to be
        // unusable.
        EXPECT_EQ(io->openDescriptors(), 0);
    }
}

TEST_F(CameraControllerTest, ConfiguresPortraitMirroredCaptureWithContinuousFocusAndExposure) {
    start();
    CaptureSession& session = engine->session();
    EXPECT_TRUE(session.isRunning());
    EXPECT_EQ(session.sessionPreset(), CaptureSession::Preset::high);
    ASSERT_EQ(session.outputs().size(), 1u);
    const auto connection = session.outputs().front()->connection();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->videoOrientation(), VideoOrientation::portrait);
    EXPECT_FALSE(connection->automaticallyAdjustsVideoMirroring());
    EXPECT_TRUE(connection->isVideoMirrored());
    EXPECT_EQ(io->control(V4L2_CID_FOCUS_AUTO), 1);
    // In V4L2 this mode sets the exposure time automatically and leaves the iris manual, so it
    // counts as continuous exposure.
    EXPECT_EQ(io->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    EXPECT_EQ(engine->cameraInfo(), (Value{{"source", "vision"},
                                           {"active", true},
                                           {"camera_type", "ExternalCamera"},
                                           {"camera_position", "unspecified"},
                                           {"is_physical_front", false},
                                           {"is_external_or_continuity", true},
                                           {"model_id", "Fake Webcam"}}));
}

TEST_F(CameraControllerTest, ADeviceFrameBecomesAFaceOnTheMainLoop) {
    faces->setStanding(observationsShowing(faceAt(0.45f)));
    start();
    // Waits until the capture thread is polling, so that the next poll counted below can only come
    // after the frame was produced.
    ASSERT_TRUE(io->waitFor([&] { return io->polls() >= 1; }));
    io->produce(kNode, 1);
    // The capture thread has offered the frame (and posted its delivery) once it waits again.
    ASSERT_TRUE(io->waitFor([&] { return io->dequeued() == 1 && io->polls() >= 2; }));
    // The capture thread has only posted the face; the handler runs here, on the test's thread.
    loop.runReady();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_NEAR(delivered[0].cx, 0.45f, 1e-5f);
    EXPECT_EQ(engine->framesDelivered(), 1);
    const auto seen = faces->lastFrame();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->width(), 360);  // 640 x 480 cut to portrait
    EXPECT_EQ(seen->height(), 480);
    EXPECT_TRUE(engine->grabSelfie());
}

TEST_F(CameraControllerTest, AFrameWithoutAPixelBufferIsDropped) {
    start();
    frame(std::nullopt);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(faces->detections(), 0);
    EXPECT_EQ(engine->framesDelivered(), 0);
    EXPECT_FALSE(engine->grabSelfie());
}

TEST_F(CameraControllerTest, EachFrameIsMeasuredAndDeliveredSmoothed) {
    start();
    // Pushed answers are used up one per detection, in this order.
    faces->push(observationsShowing(faceAt(0.4f, 10)));
    faces->push(observationsShowing(faceAt(0.6f, 20)));
    faces->push(std::nullopt);  // the detection fails
    faces->push(observationsShowing(faceAt(0.6f, 20)));
    engine->captureOutput(sampleWith(frameImage()));
    EXPECT_TRUE(delivered.empty());  // the handler runs on the main loop
    loop.runReady();
    frame();
    frame();
    frame();
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_NEAR(delivered[0].cx, 0.4f, 1e-5f);
    // Position moves 0.55 of the way to the new value, from 0.4 to 0.51, and yaw 0.8 of the way,
    // from 10 to 18.
    EXPECT_NEAR(delivered[1].cx, 0.4f + 0.55f * 0.2f, 1e-5f);
    EXPECT_NEAR(delivered[1].yaw, 10 + 0.8f * 10, 1e-3f);
    EXPECT_FALSE(delivered[2].present);  // a failed detection is no face, and breaks the chain
    // Exactly the measured value. Had the chain survived the failed detection, smoothing from 0.51
    // would have given about 0.56.
    EXPECT_NEAR(delivered[3].cx, 0.6f, 1e-5f);
    EXPECT_EQ(engine->poseDebug(), "raw(20 0 0) norm(20 0 0)");
    EXPECT_EQ(engine->framesDelivered(), 4);
    EXPECT_EQ(faces->detections(), 4);
}

TEST_F(CameraControllerTest, AnalysersRunOnEverySixthFrameCountedAgainAfterARestart) {
    start();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(engine->padScore().count, 0);
    frame();
    EXPECT_EQ(engine->padScore().count, 1);
    EXPECT_GE(engine->lightingState().faceLuma, 0);

    faces->setStanding(observationsShowing(faceAt(0.3f)));
    // The seventh frame. With the five after the restart it makes twelve, so a counter that was
    // not reset would run the analysers too early and be caught below.
    frame();
    engine->restart();
    loop.runReady();
    EXPECT_EQ(engine->framesDelivered(), 0);
    EXPECT_EQ(faces->resets(), 1);
    EXPECT_TRUE(engine->session().isRunning());  // configured afresh

    faces->setStanding(observationsShowing(faceAt(0.7f)));
    frame();
    // Smoothing on from the 0.3 before the restart would have given 0.52.
    EXPECT_NEAR(delivered.back().cx, 0.7f, 1e-5f);  // unsmoothed: the chain starts again
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(engine->padScore().count, 1);  // the PAD state stays; five frames since the restart
    frame();
    EXPECT_EQ(engine->padScore().count, 2);
}

TEST_F(CameraControllerTest, WithoutADetectorEveryFrameShowsNoFace) {
    // The factory throws when the configuration calls it. The engine keeps the message and goes on
    // capturing, and every frame then counts as one without a face.
    makeDetector = []() -> std::unique_ptr<FaceLandmarkDetector> {
        throw LandmarkDetectorUnavailable(LandmarkDetectorUnavailable::Kind::notBuilt, "no detector here");
    };
    start();
    EXPECT_EQ(engine->detectorError(), "no detector here");
    frame();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(delivered[0].present);
    EXPECT_EQ(engine->framesDelivered(), 1);
    EXPECT_TRUE(engine->grabSelfie());  // capture itself works
}

TEST_F(CameraControllerTest, BackgroundStopsCaptureAndForegroundResumesIt) {
    start();
    lifecycle->didEnterBackground();
    loop.runReady();
    EXPECT_FALSE(engine->session().isRunning());
    lifecycle->willEnterForeground();
    loop.runReady();
    EXPECT_TRUE(engine->session().isRunning());

    engine->stop();
    loop.runReady();
    EXPECT_FALSE(engine->session().isRunning());
    lifecycle->willEnterForeground();  // no longer observed
    loop.runReady();
    EXPECT_FALSE(engine->session().isRunning());
}

TEST_F(CameraControllerTest, ForegroundDoesNotResumeARefusedCamera) {
    start();
    lifecycle->didEnterBackground();
    loop.runReady();
    // Changed while capture is in the background, so the restart is the first to meet the failure.
    // EPERM counts as a refusal just like EACCES.
    io->editNode(kNode, [](FakeNode& node) { node.openErrno = EPERM; });  // the user lost the video group
    engine->restart();
    loop.runReady();
    EXPECT_TRUE(engine->accessDenied());
    lifecycle->willEnterForeground();
    loop.runReady();
    EXPECT_FALSE(engine->session().isRunning());
}

TEST_F(CameraControllerTest, AStopBeforeTheConfigurationRanLeavesNothingObserved) {
    make();
    engine->start([](const FaceState&) {});
    // Both calls are made before the loop runs, so the stop is already waiting when the
    // configuration is carried out.
    engine->stop();
    loop.runReady();  // the configuration, then the stop
    EXPECT_FALSE(engine->session().isRunning());
    lifecycle->willEnterForeground();
    loop.runReady();
    EXPECT_FALSE(engine->session().isRunning());
}

TEST_F(CameraControllerTest, ARuntimeErrorStartsCaptureAgainAfterThreeTenthsOfASecond) {
    start();
    Signal failed;
    // The callback may come from the capture thread, which is why the test waits on a signal and
    // not on a plain flag.
    ObserverToken token = engine->session().observeRuntimeError([&](const CaptureError&) { failed.raise(); });
    io->unplug(kNode);
    ASSERT_TRUE(failed.wait());  // the engine's own observer came first and scheduled the restart
    token.cancel();
    EXPECT_FALSE(engine->session().isRunning());

    // The first attempt falls due at 300 ms and fails because the camera is still gone, which
    // schedules the next for 600 ms. After the camera is plugged back, 599 ms must still show
    // nothing and 600 ms a running session.
    loop.advance(299ms);  // still unplugged at the first attempt: it fails, and is tried again
    loop.advance(1ms);
    EXPECT_FALSE(engine->session().isRunning());
    io->plugBack(kNode);
    loop.advance(299ms);
    EXPECT_FALSE(engine->session().isRunning());
    loop.advance(1ms);
    EXPECT_TRUE(engine->session().isRunning());
    EXPECT_TRUE(io->streaming(kNode));
}

TEST_F(CameraControllerTest, ARestartDueAfterStopDoesNothing) {
    start();
    Signal failed;
    const ObserverToken token = engine->session().observeRuntimeError([&](const CaptureError&) { failed.raise(); });
    io->unplug(kNode);
    ASSERT_TRUE(failed.wait());
    // The camera is back before the restart falls due, so only the stop can keep capture from
    // starting again.
    io->plugBack(kNode);
    engine->stop();
    // Well past the 300 ms delay, so a restart left over from the error would have run by now.
    loop.advance(1s);
    EXPECT_FALSE(engine->session().isRunning());
    EXPECT_FALSE(io->streaming(kNode));
}

TEST_F(CameraControllerTest, ReleasingTheEngineStopsCapture) {
    start();
    ASSERT_TRUE(io->streaming(kNode));
    // Drops the last reference. Streaming must have ended and the descriptor be closed by the time
    // this returns, since the loop is not run before the checks.
    engine.reset();
    EXPECT_FALSE(io->streaming(kNode));
    EXPECT_EQ(io->openDescriptors(), 0);
    // Nothing is expected afterwards except that the notification finds no observer reaching into
    // the released engine.
    lifecycle->willEnterForeground();
    loop.runReady();
}

}  // namespace
}  // namespace kestrovan
