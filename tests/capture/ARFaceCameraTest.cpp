// The face-tracking engine driven by a scripted AR session: the engine's queue and the main
// loop are two virtual-time loops that run only when the test says.
#include "KestrovanLive/capture/ARFaceCamera.h"
#include "KestrovanLive/platform/arface/ScriptedARSession.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"

#include "AnalyserImages.h"
#include "tests/capture/LoopExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;
using analyser_testing::uniform;
using capture_testing::LoopExecutor;
using Authorization = ARFaceBackend::VideoAuthorization;

// Feeds hand-built ARFrames to ARFaceCamera and checks the faces, images, scores and session runs
// that come out. A delivered frame is measured when workLoop runs, and its FaceState reaches the
// handler when mainLoop runs, so the work loop has to go first. The fixtures share one engine,
// backend and session per test and differ in the camera permission and in whether start() has
// already been called. Retries wait on workLoop's virtual time, which the tests advance by hand.
// Runs and pauses are recorded by the session, so a test can tell a run that was made from one
// that was skipped.
constexpr float kDegree = 3.14159265358979f / 180;

// Lets whole states be compared exactly with EXPECT_EQ, so a frame without a face has to match
// noFace() in angles and eye opening too, not just in present.
auto fields(const FaceState& f) {
    return std::tuple(f.present, f.multi, f.cx, f.cy, f.coverage, f.yaw, f.pitch, f.roll, f.smile, f.eyeOpen);
}

// Leaving out the image gives a frame whose picture could not be read; the engine still measures
// the anchors of such a frame.
ARFrame frameWith(std::vector<AnyARAnchor> anchors, std::optional<Bitmap> image = std::nullopt) {
    ARFrame frame;
    frame.camera = ScriptedARSession::frontCamera();
    frame.anchors = std::move(anchors);
    frame.capturedImage = std::move(image);
    return frame;
}

// At the default half metre the expected coverage is 0.13 / 0.5 = 0.26, a figure that recurs in
// the tests below.
ARFrame faceFrame(float distance = 0.5f) { return frameWith({ScriptedARSession::faceAt(distance)}); }

// The vertices share x and y, so the spread in z alone sets the relief: depths 0.01, 0.06 and
// 0.035 give 0.06 - 0.01 = 0.05.
ARFaceAnchor withMesh(std::vector<float> depths) {
    ARFaceAnchor face = ScriptedARSession::faceAt(0.5f);
    for (float z : depths) face.vertices.push_back({0.01f, -0.02f, z});
    return face;
}

class ARFaceCameraTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, not in the order written here: the loops and
    // backend must exist before the engine, and session is looked up after the engine has been
    // created. Keep that order when adding fields.
    explicit ARFaceCameraTest(Authorization authorization = Authorization::authorized)
        : backend(std::make_shared<ScriptedARFaceBackend>(authorization)),
          camera(ARFaceCamera::create(mainLoop, {backend, std::make_shared<LoopExecutor>(workLoop)})),
          session(*backend->session()) {}

    void start() {
        camera->start([this](const FaceState& face) { faces.push_back(face); });
    }

    /// Runs what the session reported on the engine's queue, then the deliveries.
    void runQueues() {
        // Measuring on the work loop is what posts the delivery to the main loop. In the other
        // order this frame's face would stay queued until the next call.
        workLoop.runReady();
        mainLoop.runReady();
    }

    /// One frame through the engine: the face the handler received for it.
    FaceState track(ARFrame frame) {
        // Counting before and after proves that the frame led to exactly one handler call, so an
        // old face cannot pass for the new result.
        const std::size_t before = faces.size();
        // Delivery fails unless the session is running, so track() is usable only after start()
        // and not while the session is paused, failed or interrupted.
        EXPECT_TRUE(session.deliver(std::move(frame)));
        runQueues();
        EXPECT_EQ(faces.size(), before + 1);
        // The fallback avoids calling back() on an empty vector, which is undefined, when the
        // expectation above has already failed.
        return faces.empty() ? FaceState::noFace() : faces.back();
    }

    // Both loops are declared ahead of the engine that posts to them, so they are destroyed after
    // it.
    VirtualLoop mainLoop;
    VirtualLoop workLoop;
    std::shared_ptr<ScriptedARFaceBackend> backend;
    std::shared_ptr<ARFaceCamera> camera;
    // Tests go on reading this after camera.reset(), so the session has to outlive the engine.
    ScriptedARSession& session;
    std::vector<FaceState> faces;
};

// Starting in the constructor means that one run is already recorded when a test body begins, so
// run counts here start from 1.
class ARFaceCameraRunning : public ARFaceCameraTest {
protected:
    ARFaceCameraRunning() { start(); }

    /// A face at (0.05, 0.02, -0.5) before the scripted front camera: the pinhole puts it
    /// at (1110, 660) on the 1920 x 1440 sensor, (780, 1110) on the 1440 x 1920 portrait image.
    FaceState trackOffCentre() {
        // With focal length 1500, 0.05 / 0.5 * 1500 = 150 px right of 960 and 0.02 / 0.5 * 1500 =
        // 60 px above 720. Turned upright, x becomes 1440 - 660 = 780 and y becomes 1110.
        ARFaceAnchor face = ScriptedARSession::faceAt(0.5f);
        face.transform = Float4x4::translation({0.05f, 0.02f, -0.5f});
        return track(frameWith({face}));
    }
};

TEST_F(ARFaceCameraTest, ConstructionTouchesNeitherCameraNorPermission) {
    EXPECT_EQ(backend->sessionsMade(), 1u);
    EXPECT_TRUE(session.runs().empty());
    EXPECT_EQ(backend->pendingRequests(), 0u);
    EXPECT_FALSE(camera->accessDenied());
    // Already 1 before any frame, and still 1 after one frame in the stop test below, so this
    // number does not show whether a frame has arrived.
    EXPECT_EQ(camera->framesDelivered(), 1);
    // The signal has a value even before the first frame; "nothing measured yet" reads as zero
    // relief and not ok, not as an empty optional.
    const auto depth = camera->depthSignal();
    ASSERT_TRUE(depth);
    EXPECT_FALSE(depth->ok());
    EXPECT_EQ(depth->relief(), 0.0f);
    // The whole value is compared, so adding or dropping a key fails here. Note that active is
    // true although the session has not run.
    EXPECT_EQ(camera->cameraInfo(), (Value{{"source", "arkit"},
                                           {"active", true},
                                           {"camera_type", "builtInTrueDepthCamera"},
                                           {"camera_position", "front"},
                                           {"is_physical_front", true},
                                           {"is_external_or_continuity", false}}));
}

TEST_F(ARFaceCameraTest, AnAuthorisedStartRunsTheSessionForOneFaceWithoutLightEstimationFromScratch) {
    start();
    const auto runs = session.runs();
    ASSERT_EQ(runs.size(), 1u);
    // The literal values are pinned here; the failure test compares its runs with
    // ARFaceCamera::configuration() and runOptions() instead.
    EXPECT_EQ(runs[0].configuration, (ARFaceTrackingConfiguration{1, false}));
    EXPECT_EQ(runs[0].options, (ARRunOptions{true, true}));
    EXPECT_FALSE(camera->accessDenied());
}

// Each authorization needs an engine of its own, so the test builds them in the loop instead of
// using the fixture. Neither loop is run: the refusal must be visible as soon as start() returns,
// with no prompt raised.
TEST(ARFaceCameraPermissionTest, ARefusedOrRestrictedCameraOnlySetsAccessDenied) {
    for (const Authorization a : {Authorization::denied, Authorization::restricted}) {
        VirtualLoop mainLoop, workLoop;
        auto backend = std::make_shared<ScriptedARFaceBackend>(a);
        auto camera = ARFaceCamera::create(mainLoop, {backend, std::make_shared<LoopExecutor>(workLoop)});
        camera->start([](const FaceState&) {});
        EXPECT_TRUE(camera->accessDenied());
        EXPECT_TRUE(backend->session()->runs().empty());
        EXPECT_EQ(backend->pendingRequests(), 0u);
    }
}

// With the permission undecided, start() leaves one request pending and no run; the tests then
// choose the answer, the thread and the moment.
class ARFaceCameraPrompt : public ARFaceCameraTest {
protected:
    ARFaceCameraPrompt() : ARFaceCameraTest(Authorization::notDetermined) { start(); }
};

TEST_F(ARFaceCameraPrompt, AYesRunsTheSessionOnTheMainLoop) {
    ASSERT_EQ(backend->pendingRequests(), 1u);
    // The answer arrives on another thread; the run waits for the main loop.
    std::thread([this] { backend->answer(true); }).join();
    // The thread has been joined, so the answer has been handled by now. An empty list shows that
    // the run was posted to the main loop and not made on the answering thread.
    EXPECT_TRUE(session.runs().empty());
    mainLoop.runReady();
    EXPECT_EQ(session.runs().size(), 1u);
    EXPECT_FALSE(camera->accessDenied());
}

TEST_F(ARFaceCameraPrompt, ANoSetsAccessDeniedWhereverItArrives) {
    std::thread([this] { backend->answer(false); }).join();
    // Checked before the main loop runs: a refusal is recorded directly on the answering thread,
    // unlike a yes, whose run has to wait.
    EXPECT_TRUE(camera->accessDenied());
    mainLoop.runReady();
    EXPECT_TRUE(session.runs().empty());
}

TEST_F(ARFaceCameraPrompt, AYesAfterTheEngineIsGoneOrStoppedRunsNothing) {
    // The request is still pending after stop(), so the later yes must find the engine stopped and
    // leave the session alone.
    camera->stop();
    backend->answer(true);
    mainLoop.runReady();
    EXPECT_TRUE(session.runs().empty());

    camera->start([](const FaceState&) {});  // now authorised: runs at once
    EXPECT_EQ(session.runs().size(), 1u);
    // Going back to undecided makes the next start() ask again, which gives a second request to
    // answer while the run count stays at 1.
    backend->setVideoAuthorization(Authorization::notDetermined);
    camera->start([](const FaceState&) {});
    backend->answer(true);
    // The yes is already queued on the main loop when the engine goes away, so the queued work
    // must cope with the engine being gone.
    camera.reset();
    mainLoop.runReady();
    EXPECT_EQ(session.runs().size(), 1u);
}

TEST_F(ARFaceCameraRunning, StopPausesAndClearsNothingAndRestartDoesNothing) {
    // One frame with both a mesh and an image fills everything that is read back after stop(): the
    // latest picture, the relief and the pose text.
    track(frameWith({withMesh({0.0f, 0.05f})}, uniform(64, 48, 120)));
    camera->restart();
    EXPECT_EQ(session.runs().size(), 1u);
    EXPECT_EQ(session.pauseCount(), 0u);

    camera->stop();
    EXPECT_EQ(session.pauseCount(), 1u);
    EXPECT_FALSE(session.running());
    // Results outlive the session: a caller may stop the camera first and collect the selfie,
    // depth and pose afterwards.
    EXPECT_TRUE(camera->grabSelfie());
    EXPECT_NEAR(camera->depthSignal()->relief(), 0.05f, 1e-6f);
    EXPECT_FALSE(camera->poseDebug().empty());
    EXPECT_EQ(camera->framesDelivered(), 1);
}

TEST_F(ARFaceCameraRunning, FacesReachTheHandlerOnTheMainLoopWhileTheEngineExists) {
    ASSERT_TRUE(session.deliver(faceFrame()));
    workLoop.runReady();
    EXPECT_TRUE(faces.empty());  // measured on the queue, not yet delivered
    mainLoop.runReady();
    ASSERT_EQ(faces.size(), 1u);

    // The handler is the one held when the call runs.
    std::vector<FaceState> second;
    ASSERT_TRUE(session.deliver(faceFrame()));
    workLoop.runReady();
    // The handler is swapped between measuring and delivery. The face measured under the first
    // handler must go to the second, leaving faces at one entry.
    camera->start([&](const FaceState& f) { second.push_back(f); });
    mainLoop.runReady();
    EXPECT_EQ(faces.size(), 1u);
    EXPECT_EQ(second.size(), 1u);

    // Once the engine is gone nothing is called.
    ASSERT_TRUE(session.deliver(faceFrame()));
    workLoop.runReady();
    // The delivery is already waiting on the main loop here, so this covers a call that comes due
    // after the engine's destruction, not merely a frame that was not measured.
    camera.reset();
    mainLoop.runReady();
    EXPECT_EQ(second.size(), 1u);
}

// The expected values follow 0.13 / distance held between 0.05 and 0.9. At 3 m the quotient is
// 0.043 and rises to the floor; at 0.12 m it is 1.083 and drops to the cap.
TEST_F(ARFaceCameraRunning, CoverageFollowsTheDistanceToTheCamera) {
    struct Case {
        const char* name;
        Float4x4 cameraTransform;
        float faceZ;  // world z of the face, straight ahead of the camera
        float coverage;
    } cases[] = {
        {"half a metre", {}, -0.5f, 0.26f},
        {"a metre", {}, -1.0f, 0.13f},
        {"ten centimetres reads as the cap", {}, -0.10f, 0.9f},
        {"just under 0.12 m", {}, -0.1199f, 0.9f},
        {"0.12 m: 0.13 / 0.12 capped", {}, -0.12f, 0.9f},
        {"three metres reads as the floor", {}, -3.0f, 0.05f},
        {"the floor from 2.6 m", {}, -2.6f, 0.05f},
        {"the distance is from the camera, not the origin", Float4x4::translation({0, 0, 0.3f}), -0.2f, 0.26f},
    };
    for (const Case& c : cases) {
        ARFrame frame = faceFrame();
        // In the last case the camera stands at z 0.3 and the face at -0.2, which is 0.5 m apart
        // and gives 0.26. Measuring from the origin would give 0.13 / 0.2 = 0.65.
        frame.camera.transform = c.cameraTransform;
        std::get<ARFaceAnchor>(frame.anchors[0]).transform = Float4x4::translation({0, 0, c.faceZ});
        const FaceState face = track(frame);
        EXPECT_TRUE(face.present) << c.name;
        EXPECT_NEAR(face.coverage, c.coverage, 1e-5f) << c.name;
    }
}

// Plain anchors are skipped, and the first face anchor decides. If it is untracked, the frame
// counts as having no face even when a tracked one follows. Once it is tracked, multi reports a
// second face anchor whether or not that one is tracked.
TEST_F(ARFaceCameraRunning, OnlyATrackedFirstFaceAnchorIsMeasured) {
    ARFaceAnchor untracked = ScriptedARSession::faceAt(0.5f);
    untracked.isTracked = false;
    // At 0.3 m this anchor would give a coverage of 0.43 if it were mistaken for the face, so the
    // expected 0.26 shows it was passed over.
    const ARAnchor plain{Float4x4::translation({0, 0, -0.3f})};
    struct Case {
        const char* name;
        std::vector<AnyARAnchor> anchors;
        bool present;
        bool multi;
        float coverage;
    } cases[] = {
        {"no anchor", {}, false, false, 0},
        {"only an anchor that is not a face", {plain}, false, false, 0},
        {"an untracked first face, a tracked second", {untracked, ScriptedARSession::faceAt(0.5f)}, false, false, 0},
        {"a plain anchor before a tracked face", {plain, ScriptedARSession::faceAt(0.5f)}, true, false, 0.26f},
        {"two faces, the first tracked: measured from the first",
         {ScriptedARSession::faceAt(0.5f), ScriptedARSession::faceAt(0.2f)},
         true,
         true,
         0.26f},
        {"two faces, the second untracked", {ScriptedARSession::faceAt(1.0f), untracked}, true, true, 0.13f},
    };
    for (const Case& c : cases) {
        const FaceState face = track(frameWith(c.anchors));
        if (!c.present) {
            // multi has to be false as well, even for the case that holds two face anchors.
            EXPECT_EQ(fields(face), fields(FaceState::noFace())) << c.name;
            continue;
        }
        EXPECT_TRUE(face.present) << c.name;
        EXPECT_EQ(face.multi, c.multi) << c.name;
        EXPECT_NEAR(face.coverage, c.coverage, 1e-5f) << c.name;
    }
}

TEST_F(ARFaceCameraRunning, BlendShapesGiveEyesAndSmileWithMissingCoefficientsAsZero) {
    using L = BlendShapeLocation;
    // Openness is one minus the mean of the two blinks, and smile is the mean of the two mouth
    // corners. A left blink of 0.6 alone gives 1 - (0.6 + 0) / 2 = 0.7; a right smile of 0.8 alone
    // gives 0.4.
    struct Case {
        std::map<L, float> shapes;
        float eyeOpen;
        float smile;
    } cases[] = {
        {{}, 1.0f, 0.0f},
        {{{L::eyeBlinkLeft, 0.6f}}, 0.7f, 0.0f},
        {{{L::eyeBlinkLeft, 1.0f}, {L::eyeBlinkRight, 1.0f}}, 0.0f, 0.0f},
        {{{L::mouthSmileLeft, 0.4f}, {L::mouthSmileRight, 0.2f}}, 1.0f, 0.3f},
        {{{L::mouthSmileRight, 0.8f}, {L::eyeBlinkRight, 0.2f}}, 0.9f, 0.4f},
    };
    for (const Case& c : cases) {
        ARFaceAnchor face = ScriptedARSession::faceAt(0.5f);
        face.blendShapes = c.shapes;
        const FaceState measured = track(frameWith({face}));
        EXPECT_NEAR(measured.eyeOpen, c.eyeOpen, 1e-6f);
        EXPECT_NEAR(measured.smile, c.smile, 1e-6f);
    }
}

// The head pose of a face rotated by R = Rz(roll) Ry(yaw) Rx(rawPitch) relative to the
// camera. The debug text is checked where no angle is zero (a zero may print as "-0").
TEST_F(ARFaceCameraRunning, PoseAnglesComeFromTheFaceRelativeToTheCamera) {
    // The face is placed relative to this camera, so the angles must come out as they do for a
    // camera at the origin. Reading the face's world rotation directly would fail this case.
    const Float4x4 movedCamera = Float4x4::translation({0.2f, -0.1f, 0.4f}) * Float4x4::rotationY(30 * kDegree) *
                                 Float4x4::rotationX(-10 * kDegree);
    // A turn by one angle has trace 1 + 2 cos(angle), about -0.97 at 170 degrees, so the large
    // angles cover rotations where a conversion relying on a positive trace breaks down. A null
    // debug skips the text check.
    struct Case {
        const char* name;
        float yaw, rawPitch, roll;
        Float4x4 camera;
        const char* debug;
    } cases[] = {
        {"frontal", 0, 0, 0, {}, nullptr},
        {"yaw", 20, 0, 0, {}, nullptr},
        {"yaw the other way", -25, 0, 0, {}, nullptr},
        {"pitch: the sign flips", 0, 10, 0, {}, nullptr},
        {"pitch the other way", 0, -15, 0, {}, nullptr},
        {"roll", 0, 0, 30, {}, nullptr},
        {"combined", 20, 10, 30, {}, "raw(20 10 30) norm(20 -10 30)"},
        {"combined, rounded by the format", -12.4f, 7.6f, -3.6f, {}, "raw(-12 8 -4) norm(-12 -8 -4)"},
        {"combined, camera moved and turned", 20, 10, 30, movedCamera, "raw(20 10 30) norm(20 -10 30)"},
        {"a large roll (negative trace)", 0, 0, 170, {}, nullptr},
        {"a large pitch (negative trace)", 0, 160, 0, {}, nullptr},
        {"large pitch and roll", 5, 160, 170, {}, "raw(5 160 170) norm(5 -160 170)"},
    };
    for (const Case& c : cases) {
        // The translation comes first in the product, so the face turns about its own centre and
        // stays 0.5 m ahead. Changing the order of the three rotations would change the angles
        // expected in the combined cases.
        const Float4x4 relative = Float4x4::translation({0, 0, -0.5f}) * Float4x4::rotationZ(c.roll * kDegree) *
                                  Float4x4::rotationY(c.yaw * kDegree) * Float4x4::rotationX(c.rawPitch * kDegree);
        ARFaceAnchor face = ScriptedARSession::faceAt(0.5f);
        face.transform = c.camera * relative;
        ARFrame frame = frameWith({face});
        frame.camera.transform = c.camera;
        const FaceState measured = track(frame);
        EXPECT_NEAR(measured.yaw, c.yaw, 1e-3f) << c.name;
        // Pitch is reported with its sign flipped, while yaw and roll keep theirs; the debug text
        // shows both, as in raw 10 and norm -10.
        EXPECT_NEAR(measured.pitch, -c.rawPitch, 1e-3f) << c.name;
        EXPECT_NEAR(measured.roll, c.roll, 1e-3f) << c.name;
        EXPECT_NEAR(measured.coverage, 0.26f, 1e-5f) << c.name;
        if (c.debug) {
            EXPECT_EQ(camera->poseDebug(), c.debug) << c.name;
        }
    }
}

// The reported x is mirrored and y is not: cx is 1 - 121.375 / 224 = 0.458, while y is 1110 *
// 0.15625 = 173.4375 of 300, or 0.578. A centred face stays at 0.5 under the mirroring.
TEST_F(ARFaceCameraRunning, WithoutAPreviewTheCentreIsProjectedInto224By300) {
    // Scale 0.15625 fills 300 high; 225 wide, centred: x 780 * 0.15625 - 0.5 = 121.375.
    const FaceState face = trackOffCentre();
    EXPECT_NEAR(face.cx, 1 - 121.375f / 224, 1e-5f);
    EXPECT_NEAR(face.cy, 173.4375f / 300, 1e-5f);

    const FaceState centred = track(faceFrame());
    EXPECT_NEAR(centred.cx, 0.5f, 1e-6f);
    EXPECT_NEAR(centred.cy, 0.5f, 1e-6f);
}

TEST_F(ARFaceCameraRunning, TheNewestPreviewsLaidOutSizeIsTheViewport) {
    // 300 x 300: scale 300 / 1440 fills the width; 400 high, centred: y 231.25 - 50.
    constexpr float squareCx = 1 - 162.5f / 300;
    // In numbers, 780 * 300 / 1440 = 162.5 and 1110 * 300 / 1440 - 50 = 181.25, so the expected
    // centre is about (0.458, 0.604).
    constexpr float squareCy = 181.25f / 300;

    auto first = camera->makePreview();
    FaceState face = trackOffCentre();
    EXPECT_EQ(face.cx, 0.5f) << "a preview not laid out yet has zero size";
    EXPECT_EQ(face.cy, 0.5f);

    first->layout({300, 300});
    face = trackOffCentre();
    EXPECT_NEAR(face.cx, squareCx, 1e-5f);
    EXPECT_NEAR(face.cy, squareCy, 1e-5f);

    auto second = camera->makePreview();
    // If the older preview still counted, the centre would be about (0.458, 0.578) and not the
    // exact 0.5 that a new preview without a layout gives.
    first->layout({224, 300});  // no longer the newest: its layout is not used
    face = trackOffCentre();
    EXPECT_EQ(face.cx, 0.5f);
    EXPECT_EQ(face.cy, 0.5f);

    // A side of 1 is treated like no layout at all: the centre falls back to 0.5, but the face
    // still counts as present.
    for (const CameraPreview::Size thin : {CameraPreview::Size{1, 500}, CameraPreview::Size{500, 1}}) {
        second->layout(thin);
        face = trackOffCentre();
        EXPECT_TRUE(face.present);
        EXPECT_EQ(face.cx, 0.5f);
        EXPECT_EQ(face.cy, 0.5f);
    }
    second->layout({300, 300});
    face = trackOffCentre();
    EXPECT_NEAR(face.cx, squareCx, 1e-5f);

    // The newest preview is gone: no view, so the default viewport again.
    second.reset();
    // cy moves from 181.25 / 300 back to 173.4375 / 300, so the destroyed preview's 300 x 300
    // layout must not be remembered.
    face = trackOffCentre();
    EXPECT_NEAR(face.cx, 1 - 121.375f / 224, 1e-5f);
    EXPECT_NEAR(face.cy, 173.4375f / 300, 1e-5f);
}

TEST_F(ARFaceCameraRunning, TheImageIsTurnedUprightAndFedToPreviewClipAndLatest) {
    auto preview = camera->makePreview();
    // A landscape sensor frame, darker on its left-hand half and brighter on its top half.
    const Bitmap sensor = analyser_testing::paintGrey(
        64, 48, [](int x, int y) { return (x < 32 ? 40 : 200) + (y < 24 ? 10 : 0); });
    // No anchors are passed: pictures reach the preview and the grabs even when there is no face.
    track(frameWith({}, sensor));
    const auto shown = preview->latestFrame();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), 48);
    EXPECT_EQ(shown->height(), 64);
    // A quarter turn clockwise: the sensor's left goes to the top, its top to the right.
    EXPECT_EQ(shown->pixel(45, 5).r, 50);
    // Sensor pixel (x, y) lands at (47 - y, x), so (2, 5) comes from (5, 45), in the dark left and
    // lower half: 40. Likewise (45, 60) comes from (60, 2), bright and in the top half: 200 + 10 =
    // 210.
    EXPECT_EQ(shown->pixel(2, 5).r, 40);
    EXPECT_EQ(shown->pixel(45, 60).r, 210);
    EXPECT_EQ(shown->pixel(2, 60).r, 200);
    EXPECT_TRUE(camera->grabFrame("look"));
}

TEST_F(ARFaceCameraRunning, TheAnalysersRunOnEverySixthFrameReceivedImageOrNot) {
    const Bitmap dark = uniform(64, 48, 20);
    // Five frames whose image could not be read still count, and are still measured.
    for (int n = 1; n <= 5; ++n) {
        const FaceState face = track(faceFrame());
        EXPECT_TRUE(face.present);
    }
    // No image has arrived yet, so there is nothing to grab, and five frames are one short of the
    // first analysis.
    EXPECT_FALSE(camera->grabSelfie());
    EXPECT_EQ(camera->padScore().count, 0);

    for (int n = 6; n <= 18; ++n) {
        track(frameWith({ScriptedARSession::faceAt(0.5f)}, dark));
        // Integer division gives 1 for frames 6 to 11, 2 for 12 to 17 and 3 at 18. If the five
        // frames without an image were not counted, the first score would come at frame 11.
        EXPECT_EQ(camera->padScore().count, n / 6) << "after frame " << n;
        if (n == 6) {
            EXPECT_EQ(camera->lightingState().verdict, LightingAnalyzer::Verdict::dark);
        }
    }
    EXPECT_TRUE(camera->grabSelfie());
}

TEST_F(ARFaceCameraRunning, TheDepthSignalIsTheLargestReliefSinceTheLastReset) {
    // The steps run in order on one engine and build on each other: the 0.05 from the first step
    // is what the second must keep. The limit is strict, and starting at depth 0.0 makes the
    // difference exactly 0.03f, with no rounding to tip it.
    struct Step {
        const char* name;
        std::optional<ARFaceAnchor> face;  // none: a frame without a face
        bool reset;
        bool ok;
        float relief;
    } steps[] = {
        {"a deep face", withMesh({0.01f, 0.06f, 0.035f}), false, true, 0.05f},
        {"a flatter face keeps the maximum", withMesh({0.0f, 0.02f}), false, true, 0.05f},
        {"reset", std::nullopt, true, false, 0.0f},
        {"no face after the reset", std::nullopt, false, false, 0.0f},
        {"a single vertex has no relief", withMesh({0.04f}), false, false, 0.0f},
        {"no mesh at all", ScriptedARSession::faceAt(0.5f), false, false, 0.0f},
        {"exactly 0.03 m is not enough", withMesh({0.0f, 0.03f}), false, false, 0.03f},
        {"just above 0.03 m", withMesh({0.0f, 0.0305f}), false, true, 0.0305f},
    };
    for (const Step& s : steps) {
        if (s.reset) {
            // One call clears both the score and the depth maximum. No frame is sent in this step,
            // so the zeros come from the reset itself.
            camera->resetPad();
            EXPECT_EQ(camera->padScore(), (PadScore{0, 0, 0}));
        } else {
            track(s.face ? frameWith({*s.face}) : frameWith({}));
        }
        const auto depth = camera->depthSignal();
        ASSERT_TRUE(depth) << s.name;
        EXPECT_EQ(depth->ok(), s.ok) << s.name;
        EXPECT_NEAR(depth->relief(), s.relief, 1e-6f) << s.name;
    }
}

TEST_F(ARFaceCameraRunning, AFailureRunsTheSessionAgainAfterThreeTenthsOfASecond) {
    // Three rounds show that the retry is set up anew after each failure. The fixture's start is
    // run 1, so the count is still k before the k-th retry and k + 1 after it.
    for (int failure = 1; failure <= 3; ++failure) {
        session.fail();
        // The failure has to be handled on the queue before time moves, because that is when the
        // 300 ms wait begins.
        workLoop.runReady();
        EXPECT_FALSE(session.deliver(faceFrame())) << "a failed session delivers nothing";
        // One millisecond short of the delay must not run the session; the single millisecond
        // below then has to.
        workLoop.advance(299ms);
        EXPECT_EQ(session.runs().size(), static_cast<std::size_t>(failure));
        workLoop.advance(1ms);
        const auto runs = session.runs();
        ASSERT_EQ(runs.size(), static_cast<std::size_t>(failure + 1));
        EXPECT_EQ(runs.back().configuration, ARFaceCamera::configuration());
        EXPECT_EQ(runs.back().options, ARFaceCamera::runOptions());
    }
    EXPECT_TRUE(track(faceFrame()).present);
}

TEST_F(ARFaceCameraRunning, ARetryDueAfterTheEngineIsGoneOrStoppedRunsNothing) {
    session.fail();
    workLoop.runReady();
    // The retry is already pending when the engine stops. Advancing a full second goes well past
    // its 300 ms, so an unchanged count means that it was dropped and not merely late.
    camera->stop();
    workLoop.advance(1s);
    EXPECT_EQ(session.runs().size(), 1u);

    // Starting again adds a run of its own, so the second half counts from 2.
    start();
    EXPECT_EQ(session.runs().size(), 2u);
    session.fail();
    workLoop.runReady();
    camera.reset();
    workLoop.advance(1s);
    EXPECT_EQ(session.runs().size(), 2u);
}

TEST_F(ARFaceCameraRunning, AnInterruptionEndsWithAnImmediateRun) {
    session.interrupt();
    workLoop.runReady();
    // The interruption by itself causes no run; the engine waits for it to end.
    EXPECT_EQ(session.runs().size(), 1u);
    EXPECT_FALSE(session.deliver(faceFrame()));

    session.endInterruption();
    EXPECT_EQ(session.runs().size(), 1u) << "the run happens on the engine's queue";
    workLoop.runReady();
    const auto runs = session.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].options, (ARRunOptions{true, true}));
    EXPECT_TRUE(track(faceFrame()).present);

    camera->stop();
    // The session still reports the end of an interruption after stop(), so the engine has to
    // check that it is stopped before running again.
    session.endInterruption();
    workLoop.runReady();
    EXPECT_EQ(session.runs().size(), 2u) << "a stopped engine stays stopped";
}

TEST(ARFaceCameraPlatformTest, OnLinuxTheEngineHasNoCameraAndReadsAsRefused) {
    EXPECT_FALSE(ARFaceBackend::platform()->isFaceTrackingSupported());
    VirtualLoop loop;
    auto camera = ARFaceCamera::create(loop);  // the platform's backend, its own queue
    // The platform backend reports the camera as restricted, so the refusal is set within start()
    // and the loop need not run.
    camera->start([](const FaceState&) {});
    EXPECT_TRUE(camera->accessDenied());
    EXPECT_EQ(camera->cameraInfo()["source"], "arkit");
    // Stopping has to work on an engine whose session was not run.
    camera->stop();
}

}  // namespace
}  // namespace kestrovan
