// The AR face-session layer: its maths, the camera's projection, the scripted session and
// the Linux backend.
#include "KestrovanLive/platform/arface/ARCamera.h"
#include "KestrovanLive/platform/arface/ARFaceBackend.h"
#include "KestrovanLive/platform/arface/Float4x4.h"
#include "KestrovanLive/platform/arface/Quaternion.h"
#include "KestrovanLive/platform/arface/ScriptedARSession.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"

#include "tests/capture/LoopExecutor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using capture_testing::LoopExecutor;

// Checks the pieces that face measurement rests on, each against a result known in advance.
// Matrices and quaternions are tested by round trips, and the projection against pixel positions
// worked out by hand. The scripted session is checked through a delegate that logs each report as
// text, so order and content are compared in one step. Reports wait on the delegate's queue until
// its loop runs, which lets a test change the session or drop the delegate in between.
constexpr float kDegree = 3.14159265358979f / 180;

// Names the case and the cell in each failure, since the callers loop over tables of matrices.
void expectNear(const Float4x4& actual, const Float4x4& expected, float tolerance, const std::string& what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.at(r, c), expected.at(r, c), tolerance) << what << " at " << r << "," << c;
}

TEST(Float4x4Test, TheInverseUndoesRigidAndGeneralTransforms) {
    // Shear, scale and a bottom row other than 0, 0, 0, 1 rule out the shortcut of transposing the
    // rotation and negating the translation, which holds for rigid transforms only.
    Float4x4 general = Float4x4::translation({1, -2, 3}) * Float4x4::rotationX(0.3f);
    general.at(0, 1) = 0.7f;  // shear
    general.at(2, 2) = 2.5f;  // scale
    general.at(3, 0) = 0.1f;  // projective row
    const Float4x4 rigid = Float4x4::translation({0.2f, 0.1f, -0.4f}) * Float4x4::rotationY(1.1f) *
                           Float4x4::rotationZ(-0.4f);
    for (const auto& [name, m] : {std::pair{"rigid", rigid}, std::pair{"general", general}}) {
        expectNear(m * m.inverse(), Float4x4::identity(), 1e-5f, name);
        expectNear(m.inverse() * m, Float4x4::identity(), 1e-5f, name);
    }
    const Float3 p = rigid.inverse().transformPoint(rigid.transformPoint({0.3f, -0.2f, 0.9f}));
    EXPECT_NEAR(p.x, 0.3f, 1e-6f);
    EXPECT_NEAR(p.y, -0.2f, 1e-6f);
    EXPECT_NEAR(p.z, 0.9f, 1e-6f);

    Float4x4 singular;
    // Two equal columns make the determinant zero. inverse() reports that through NaN, so a caller
    // that may hold such a matrix has to test the result.
    singular.columns[2] = singular.columns[1];
    EXPECT_TRUE(std::isnan(singular.inverse().at(0, 0)));
}

TEST(QuaternionTest, EveryBranchGivesTheRotationBack) {
    // A half turn has trace 1 + 2 cos(180) = -1 and w = 0, so the components cannot be found by
    // dividing by w. Each axis gets a case in which its own component is the largest and has to
    // serve as the divisor.
    struct Case {
        const char* name;
        Float4x4 rotation;
    } cases[] = {
        {"identity (positive trace)", Float4x4::identity()},
        {"small turn (positive trace)", Float4x4::rotationY(0.4f) * Float4x4::rotationX(-0.2f)},
        {"half turn about x (x largest)", Float4x4::rotationX(180 * kDegree)},
        {"half turn about y (y largest)", Float4x4::rotationY(180 * kDegree)},
        {"half turn about z (z largest)", Float4x4::rotationZ(180 * kDegree)},
        {"160 degrees about x, then a little yaw", Float4x4::rotationY(0.1f) * Float4x4::rotationX(160 * kDegree)},
        {"150 degrees about y, tilted", Float4x4::rotationZ(0.2f) * Float4x4::rotationY(150 * kDegree)},
        {"170 degrees about z, tilted", Float4x4::rotationX(-0.1f) * Float4x4::rotationZ(170 * kDegree)},
    };
    for (const Case& c : cases) {
        // The translation is there to be ignored: the result is compared with the bare rotation.
        const Float4x4 withTranslation = Float4x4::translation({1, 2, 3}) * c.rotation;
        const Quaternion q = Quaternion::fromRotation(withTranslation);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f) << c.name;
        // Matrices are compared because q and -q stand for the same rotation; checking components
        // would tie the test to one sign.
        expectNear(q.matrix(), c.rotation, 1e-5f, c.name);
    }
}

// The scripted front camera: 1920 x 1440 sensor, focal length 1500, principal point centred.
TEST(ARCameraTest, PortraitProjectionTurnsTheSensorUprightAndFillsTheViewport) {
    ARCamera camera = ScriptedARSession::frontCamera();
    // An arbitrary pose: since the points are given in camera space and moved to world space by
    // the same transform, the expected pixels hold only if the projection undoes it.
    camera.transform = Float4x4::translation({0.3f, 1.2f, -0.5f}) * Float4x4::rotationY(0.7f);
    const auto ahead = [&](Float3 local) { return camera.transform.transformPoint(local); };

    // The camera looks along negative z. For a point 0.1 m right and up at 1 m, the offset is 1500
    // * 0.1 = 150 px each way, so it lies at (870, 1110) in the portrait image and at (435, 555)
    // at half scale.
    struct Case {
        const char* name;
        Float3 local;  // in camera space
        ViewportSize viewport;
        double x, y;
    } cases[] = {
        {"straight ahead: the centre", {0, 0, -0.6f}, {224, 300}, 112, 150},
        {"straight ahead in a wide viewport", {0, 0, -2}, {600, 300}, 300, 150},
        // 0.1 m right at 1 m: 150 px right on the sensor, which is down in portrait.
        {"the sensor's right is down", {0.1f, 0, -1}, {1440, 1920}, 720, 960 + 150},
        // 0.1 m up at 1 m: 150 px up on the sensor, which is right in portrait.
        {"the sensor's up is right", {0, 0.1f, -1}, {1440, 1920}, 720 + 150, 960},
        // Half scale: the viewport shows the whole portrait image.
        {"scaled to fit exactly", {0.1f, 0.1f, -1}, {720, 960}, 435, 555},
        // 720 x 720: scale 0.5 fills the width; 960 high, centred, so y moves up by 120.
        {"filled, the overflow cut", {0.1f, 0, -1}, {720, 720}, 360, 555 - 120},
    };
    for (const Case& c : cases) {
        const ViewportPoint p = camera.projectPortrait(ahead(c.local), c.viewport);
        EXPECT_NEAR(p.x, c.x, 1e-3) << c.name;
        EXPECT_NEAR(p.y, c.y, 1e-3) << c.name;
    }
}

/// Records the entries it receives.
class RecordingDelegate final : public ARSessionDelegate {
public:
    // Logs just the number of anchors, enough to tell that a frame arrived with its content.
    void sessionDidUpdate(const ARFrame& frame) override { entries.push_back("frame " + std::to_string(frame.anchors.size())); }
    void sessionDidFail(const ARSessionError& error) override { entries.push_back("fail " + error.message); }
    void sessionWasInterrupted() override { entries.push_back("interrupted"); }
    void sessionInterruptionEnded() override { entries.push_back("resumed"); }

    std::vector<std::string> entries;
};

TEST(ScriptedARSessionTest, ReportsReachTheDelegateOnItsQueueInOrderWhileItLives) {
    VirtualLoop queueLoop;
    ScriptedARSession session;
    auto delegate = std::make_shared<RecordingDelegate>();

    ARFrame frame;
    frame.anchors.push_back(ARAnchor{});
    EXPECT_FALSE(session.deliver(frame)) << "not running yet";
    session.run(ARFaceTrackingConfiguration{}, ARRunOptions{});
    // The return value says whether the session is running, not whether anyone received the frame.
    // This frame is not kept for a delegate set later, as the single "frame 1" below shows.
    EXPECT_TRUE(session.deliver(frame)) << "no delegate yet: dropped";

    session.setDelegate(delegate, std::make_shared<LoopExecutor>(queueLoop));
    EXPECT_TRUE(session.deliver(frame));
    session.interrupt();
    EXPECT_FALSE(session.deliver(frame));
    session.endInterruption();
    // Failing also stops the session, so it takes a new run() before frames are accepted again.
    session.fail("camera gone");
    EXPECT_FALSE(session.running());
    EXPECT_FALSE(session.deliver(frame));
    EXPECT_TRUE(delegate->entries.empty()) << "nothing before the queue runs";
    queueLoop.runReady();
    // Five deliveries were tried so far, but just one was made while the session was running with
    // a delegate in place.
    EXPECT_EQ(delegate->entries, (std::vector<std::string>{"frame 1", "interrupted", "resumed", "fail camera gone"}));

    session.run(ARFaceTrackingConfiguration{}, ARRunOptions{true, false});
    session.pause();
    EXPECT_FALSE(session.deliver(frame));
    session.run(ARFaceTrackingConfiguration{}, ARRunOptions{});
    EXPECT_TRUE(session.deliver(frame));
    // The report is already queued when the test gives up its delegate, so neither the session nor
    // the queued work may rely on the delegate still being there.
    delegate.reset();
    queueLoop.runReady();  // the delegate is gone: the report is dropped
    // The three runs are the first one, the one with options {true, false} and the one after the
    // pause. Failing and being interrupted do not add to the pause count.
    EXPECT_EQ(session.runs().size(), 3u);
    EXPECT_EQ(session.runs()[1].options, (ARRunOptions{true, false}));
    EXPECT_EQ(session.pauseCount(), 1u);
}

TEST(UnsupportedARFaceBackendTest, ReportsNoSupportAndRefusesTheCamera) {
    const auto backend = ARFaceBackend::platform();
    EXPECT_FALSE(backend->isFaceTrackingSupported());
    // Restricted, not undecided, is what lets the engine refuse at once without raising a prompt.
    EXPECT_EQ(backend->videoAuthorization(), ARFaceBackend::VideoAuthorization::restricted);
    std::optional<bool> answer;
    backend->requestVideoAccess([&](bool granted) { answer = granted; });
    // The answer comes before requestVideoAccess returns. The optional tells a refusal from a
    // callback that was not called.
    EXPECT_EQ(answer, false);
    // A session is handed out even without support, so code that sets one up need not treat this
    // platform as a special case.
    EXPECT_TRUE(backend->makeSession());
}

}  // namespace
}  // namespace kestrovan
