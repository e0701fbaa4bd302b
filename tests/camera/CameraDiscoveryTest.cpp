/*
 * Checks how a camera is picked, how permission is read from the result of opening a device node,
 * and how the camera option text is parsed. The tests put FakeNode descriptions into a FakeV4l2,
 * hand it to the production code as its V4L2 access, and then look at both the answer and the
 * fake's records of opens and open descriptors. The last test instead runs a real webcam from
 * opening to a converted frame, and skips itself where there is none or it cannot be started.
 */
#include "KestrovanLive/platform/camera/CameraAuthorization.h"
#include "KestrovanLive/platform/camera/CameraDiscovery.h"
#include "KestrovanLive/platform/camera/CaptureError.h"
#include "KestrovanLive/platform/camera/FrameConverter.h"
#include "KestrovanLive/platform/camera/ReplayCamera.h"
#include "KestrovanLive/platform/camera/V4l2Camera.h"

#include "FakeV4l2.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrovan {
namespace {

using camera_testing::FakeFormat;
using camera_testing::FakeNode;
using camera_testing::FakeV4l2;
using Status = CameraAuthorizationStatus;

// It can stream but lacks V4L2_CAP_VIDEO_CAPTURE, like the second node many UVC webcams register
// for metadata, so the search has to look at capabilities and not just at whether open() works.
FakeNode metadataNode() {
    FakeNode node;
    node.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    return node;
}

// open() fails before a descriptor exists, so nothing about this node's formats or capabilities
// can be learned.
FakeNode refusedNode() {
    FakeNode node;
    node.openErrno = EACCES;
    return node;
}

// Nodes 0 to 2 each fail for a different reason: no video capture, only H.264, and a refused open.
// Node 3 has the default 640x480 YUYV format and wins over node 4, which is just as good but comes
// later.
TEST(CameraDiscoveryTest, TheFirstNodeThatCapturesAFormatWeReadIsTheFrontCamera) {
    auto io = std::make_shared<FakeV4l2>();
    io->addNode("/dev/video0", metadataNode());
    FakeNode h264;
    h264.formats = {FakeFormat{V4L2_PIX_FMT_H264}};
    io->addNode("/dev/video1", h264);
    io->addNode("/dev/video2", refusedNode());
    io->addNode("/dev/video3");
    io->addNode("/dev/video4");
    const auto camera = findFrontCamera(CameraSettings{}, io);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->info().uniqueID, "/dev/video3");
    EXPECT_EQ(io->openDescriptors(), 0);  // the probes closed what they opened
}

TEST(CameraDiscoveryTest, ANamedNodeOrAReplaySourceIsTakenAsItIs) {
    auto io = std::make_shared<FakeV4l2>();
    io->addNode("/dev/video0");
    CameraSettings named;
    named.devicePath = "/dev/video7";  // missing: opening it will say so
    auto camera = findFrontCamera(named, io);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->info().uniqueID, "/dev/video7");
    // A count of 0 shows that naming a node skips the search, even though a usable node is
    // present.
    EXPECT_EQ(io->opens("/dev/video0"), 0);

    CameraSettings replay;
    replay.replayPath = "/nowhere/face.jpg";
    camera = findFrontCamera(replay, io);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->info().deviceType, "ReplaySource");
}

// The same fake gains a node between the calls, so each call has to list the nodes afresh. The
// refused node is a last resort: in the first test one is passed over because a later node works.
TEST(CameraDiscoveryTest, NoNodeThatCapturesMeansNoCameraUnlessOneRefusedToOpen) {
    auto io = std::make_shared<FakeV4l2>();
    EXPECT_FALSE(findFrontCamera(CameraSettings{}, io));
    io->addNode("/dev/video0", metadataNode());
    EXPECT_FALSE(findFrontCamera(CameraSettings{}, io));
    io->addNode("/dev/video1", refusedNode());
    const auto refused = findFrontCamera(CameraSettings{}, io);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->info().uniqueID, "/dev/video1");
}

// One row of the table: what open() does on each node, which camera is asked for, and the expected
// status.
struct AuthorizationCase {
    const char* name;
    std::vector<std::pair<std::string, int>> nodes;  // path, errno of open
    std::optional<std::string> devicePath;
    bool replay;
    Status status;
};

// EACCES and EPERM alone count as denial; a busy or missing node stays authorized. Without a named
// node, a single node that opens outweighs the refusals of the others.
TEST(CameraAuthorizationTest, ANodeThatRefusesToOpenIsARefusedPermission) {
    const AuthorizationCase cases[] = {
        {"named node refuses", {{"/dev/video0", EACCES}}, "/dev/video0", false, Status::denied},
        {"named node not permitted", {{"/dev/video0", EPERM}}, "/dev/video0", false, Status::denied},
        {"named node missing", {}, "/dev/video0", false, Status::authorized},
        {"named node busy", {{"/dev/video0", EBUSY}}, "/dev/video0", false, Status::authorized},
        {"every node refuses", {{"/dev/video0", EACCES}, {"/dev/video1", EPERM}}, std::nullopt, false, Status::denied},
        {"one node opens", {{"/dev/video0", EACCES}, {"/dev/video1", 0}}, std::nullopt, false, Status::authorized},
        {"no nodes", {}, std::nullopt, false, Status::authorized},
        {"replay source", {{"/dev/video0", EACCES}}, std::nullopt, true, Status::authorized},
    };
    for (const AuthorizationCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto io = std::make_shared<FakeV4l2>();
        for (const auto& [path, error] : c.nodes) {
            FakeNode node;
            // An errno of 0 leaves the node openable.
            node.openErrno = error;
            io->addNode(path, node);
        }
        CameraSettings settings;
        settings.devicePath = c.devicePath;
        if (c.replay) settings.replayPath = "/nowhere/face.jpg";
        DeviceNodeAuthorization authorization(settings, io);
        EXPECT_EQ(authorization.status(), c.status);
        EXPECT_EQ(io->openDescriptors(), 0);
        bool answered = false;
        bool granted = false;
        // The flags are read right after the call with no wait, so the answer has to arrive before
        // requestAccess() returns.
        authorization.requestAccess([&](bool g) {
            answered = true;
            granted = g;
        });
        EXPECT_TRUE(answered);
        EXPECT_EQ(granted, c.status == Status::authorized);
    }
}

TEST(CameraSettingsTest, ParsesTheCameraChoice) {
    // The bare word sets neither path, which leaves the choice to the search.
    EXPECT_EQ(CameraSettings::parse("v4l2"), CameraSettings{});
    const auto named = CameraSettings::parse("v4l2:/dev/video2");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->devicePath, "/dev/video2");
    const auto replay = CameraSettings::parse("replay:/data/face clips");
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->replayPath, "/data/face clips");
    EXPECT_FALSE(replay->devicePath);
    // A prefix with nothing after its colon is refused, and so is a path joined by anything but
    // the colon.
    for (const char* bad : {"", "v4l2:", "replay:", "webcam", "v4l2/dev/video0"}) {
        EXPECT_FALSE(CameraSettings::parse(bad)) << bad;
    }
    EXPECT_EQ(CameraSettings::parseRotation("90"), FrameRotation::clockwise90);
    EXPECT_EQ(CameraSettings::parseRotation("-90"), FrameRotation::counterclockwise90);
    EXPECT_EQ(CameraSettings::parseRotation("180"), FrameRotation::half);
    EXPECT_FALSE(CameraSettings::parseRotation("45"));
}

// The machine's own webcam, where it has one.
TEST(RealCameraTest, TheMachinesWebcamDeliversAConvertibleFrame) {
    const auto camera = findFrontCamera(CameraSettings{}, V4l2Io::system());
    if (!camera) GTEST_SKIP() << "no V4L2 capture device on this machine";
    try {
        camera->open();
        camera->startStreaming({1280, 720});
    } catch (const CaptureError& error) {
        GTEST_SKIP() << "the webcam cannot be used now: " << error.what();
    }
    // A safety net only: a camera that never delivers ends the wait after 10 s.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    // wake() releases a blocked nextFrame(), which then yields no frame. The predicate on finished
    // covers a frame that arrives before this thread starts to wait.
    std::thread guard([&] {
        std::unique_lock wait(lock);
        if (!done.wait_for(wait, std::chrono::seconds(10), [&] { return finished; })) camera->wake();
    });
    const auto frame = camera->nextFrame();
    {
        std::lock_guard set(lock);
        finished = true;
    }
    done.notify_all();
    // The join comes before the assertion because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    guard.join();
    ASSERT_TRUE(frame) << "no frame within 10 s";
    const auto image = convertFrame(*frame, {FrameRotation::none, true, true});
    ASSERT_TRUE(image);
    // The upright image may be at most 3:4, with one pixel of slack for rounding. At height 720
    // the limit is 2164, so widths 540 (2160) and 541 (2164) pass and 542 (2168) fails.
    EXPECT_LE(image->width() * 4, image->height() * 3 + 4);
    camera->close();
}

}  // namespace
}  // namespace kestrovan
