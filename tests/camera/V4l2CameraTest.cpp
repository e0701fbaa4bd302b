/*
 * Drives V4l2Camera against FakeV4l2, which stands in for the device nodes and counts descriptors,
 * mappings and dequeued buffers. A test describes a node, gets a camera for it from the fixture,
 * opens it and starts streaming, then has the fake produce frames for nextFrame to fetch. Failures
 * arrive as CaptureError, and the fake's counters show whether resources were given back. Frames
 * are produced before they are asked for, so one thread is enough.
 */
#include "KestrovanLive/platform/camera/CaptureError.h"
#include "KestrovanLive/platform/camera/V4l2Camera.h"

#include "FakeV4l2.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cerrno>
#include <memory>
#include <string>

namespace kestrovan {
namespace {

using camera_testing::FakeFormat;
using camera_testing::FakeNode;
using camera_testing::FakeV4l2;
using Kind = CaptureError::Kind;

constexpr const char* kNode = "/dev/video0";

// GoogleTest builds a new fixture for each test, so a test starts with its own empty fake. A test
// that needs a second device replaces io.
class V4l2CameraTest : public ::testing::Test {
protected:
    // Adds the node to whatever fake io holds at the time, so io must be replaced before this call
    // and not after it.
    std::shared_ptr<V4l2Camera> camera(FakeNode node = {}) {
        io->addNode(kNode, std::move(node));
        return std::make_shared<V4l2Camera>(io, kNode, 30, FrameRotation::none);
    }

    std::shared_ptr<FakeV4l2> io = std::make_shared<FakeV4l2>();
};

// Returns Kind::failed if open() succeeds. No caller expects that kind, so the comparison fails
// too, next to the recorded failure.
Kind openFailure(V4l2Camera& camera) {
    try {
        camera.open();
    } catch (const CaptureError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the camera opened";
    return Kind::failed;
}

struct OpenCase {
    const char* name;
    FakeNode node;
    Kind kind;
};

TEST_F(V4l2CameraTest, NodesThatCannotBeUsedSayWhy) {
    FakeNode refused;
    // EACCES and EPERM must both be reported as accessDenied.
    refused.openErrno = EACCES;
    FakeNode notPermitted;
    notPermitted.openErrno = EPERM;
    FakeNode openBusy;
    openBusy.openErrno = EBUSY;
    FakeNode streamedElsewhere;
    // Unlike openBusy, this sets no open error; the node is marked as in use, and the result must
    // still be busy.
    streamedElsewhere.busy = true;
    FakeNode metadata;
    // Such a node can stream but has no video capture capability, so streaming alone must not
    // qualify it.
    metadata.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    FakeNode noIo;
    // Captures video but offers neither way of fetching frames, streaming or read().
    noIo.caps = V4L2_CAP_VIDEO_CAPTURE;
    FakeNode h264Only;
    h264Only.formats = {FakeFormat{V4L2_PIX_FMT_H264}};
    const OpenCase cases[] = {
        {"refused", refused, Kind::accessDenied},
        {"not permitted", notPermitted, Kind::accessDenied},
        {"busy at open", openBusy, Kind::busy},
        {"streamed by another program", streamedElsewhere, Kind::busy},
        {"metadata node", metadata, Kind::unsupported},
        {"neither streaming nor read I/O", noIo, Kind::unsupported},
        {"no format the converter reads", h264Only, Kind::unsupported},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case starts the descriptor count at 0, so a leak is traced to the
        // case that caused it.
        io = std::make_shared<FakeV4l2>();
        auto cam = camera(c.node);
        EXPECT_EQ(openFailure(*cam), c.kind);
        EXPECT_FALSE(cam->isOpen());
        EXPECT_EQ(io->openDescriptors(), 0);  // nothing left open
    }
    io = std::make_shared<FakeV4l2>();
    // This path was never added to the fake, so it stands for a node that does not exist.
    V4l2Camera absent(io, "/dev/video9", 30, FrameRotation::none);
    EXPECT_EQ(openFailure(absent), Kind::missing);
}

TEST_F(V4l2CameraTest, DescribesTheDevice) {
    FakeNode node;
    node.card = "Integrated Camera";
    node.bus = "platform:camera0";
    node.orientation = V4L2_CAMERA_ORIENTATION_FRONT;
    auto cam = camera(node);
    cam->open();
    const CaptureDeviceInfo info = cam->info();
    EXPECT_EQ(info.uniqueID, kNode);
    EXPECT_EQ(info.localizedName, "Integrated Camera");
    // The card name serves as both the shown name and the model.
    EXPECT_EQ(info.modelID, "Integrated Camera");
    EXPECT_EQ(info.deviceType, "BuiltInCamera");
    EXPECT_EQ(info.position, CameraPosition::front);

    io = std::make_shared<FakeV4l2>();
    // Called to register a default node; the camera itself is not opened. probe() needs only the
    // fake and the path, and must close what it opens.
    auto webcam = camera();
    EXPECT_EQ(V4l2Camera::probe(io, kNode).deviceType, "ExternalCamera");
    EXPECT_EQ(V4l2Camera::probe(io, kNode).position, CameraPosition::unspecified);
    EXPECT_EQ(io->openDescriptors(), 0);
}

TEST_F(V4l2CameraTest, TakesTheFormatNearestThePreferredSizeThatReachesTheRate) {
    FakeNode node;
    // Both formats offer 1280x720, but YUYV reaches only 10 frames per second there and the camera
    // was created for 30, so MJPEG must win.
    node.formats = {FakeFormat{V4L2_PIX_FMT_YUYV, {{640, 480}, {1280, 720}}, 10},
                    FakeFormat{V4L2_PIX_FMT_MJPEG, {{640, 480}, {1280, 720}}, 30}};
    auto cam = camera(node);
    cam->open();
    cam->startStreaming({1280, 720});
    EXPECT_EQ(cam->streamFormat(), (V4l2Camera::StreamFormat{V4L2_PIX_FMT_MJPEG, 1280, 720}));
    // The interval is a fraction of a second: 1000 / 30000 is 1/30 s, matching the 30 frames per
    // second.
    EXPECT_EQ(io->lastInterval(), (std::pair<std::uint32_t, std::uint32_t>{1000, 30000}));
    cam->stopStreaming();

    // At equal size and rate YUYV comes first; a size the device lacks gives the nearest.
    io = std::make_shared<FakeV4l2>();
    // MJPEG is listed first on purpose, so taking the device's first format would fail.
    node.formats = {FakeFormat{V4L2_PIX_FMT_MJPEG, {{640, 480}}, 30}, FakeFormat{V4L2_PIX_FMT_YUYV, {{640, 480}}, 30}};
    auto small = camera(node);
    small->open();
    small->startStreaming({1280, 720});
    EXPECT_EQ(small->streamFormat(), (V4l2Camera::StreamFormat{V4L2_PIX_FMT_YUYV, 640, 480}));
}

TEST_F(V4l2CameraTest, SetsContinuousFocusAndExposureWhereTheDeviceHasThem) {
    auto cam = camera();
    // Locking needs an open device.
    EXPECT_FALSE(cam->lockForConfiguration());  // not open
    cam->open();
    ASSERT_TRUE(cam->lockForConfiguration());
    // The lock does not nest: a second request is refused until unlockForConfiguration(), even
    // from the same caller.
    EXPECT_FALSE(cam->lockForConfiguration());  // held
    ASSERT_TRUE(cam->isContinuousAutoFocusSupported());
    ASSERT_TRUE(cam->isContinuousAutoExposureSupported());
    cam->setContinuousAutoFocus();
    cam->setContinuousAutoExposure();
    cam->unlockForConfiguration();
    // Read from the fake, which shows that the setting reached the device.
    EXPECT_EQ(io->control(V4L2_CID_FOCUS_AUTO), 1);
    // The webcam has no fully automatic mode: aperture priority is its continuous one.
    EXPECT_EQ(io->control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);

    io = std::make_shared<FakeV4l2>();
    FakeNode bare;
    bare.focusAuto = false;
    bare.exposureAuto = false;
    auto plain = camera(bare);
    plain->open();
    EXPECT_FALSE(plain->isContinuousAutoFocusSupported());
    EXPECT_FALSE(plain->isContinuousAutoExposureSupported());
    // On a device without these controls the setters must do nothing and not throw. The two checks
    // below confirm that no value was written.
    plain->setContinuousAutoFocus();
    plain->setContinuousAutoExposure();
    EXPECT_FALSE(io->control(V4L2_CID_FOCUS_AUTO));
    EXPECT_FALSE(io->control(V4L2_CID_EXPOSURE_AUTO));
}

TEST_F(V4l2CameraTest, StreamsMappedBuffersAndSkipsDamagedFrames) {
    auto cam = camera();
    cam->open();
    cam->startStreaming({640, 480});
    // Buffers are mapped when streaming starts, before any frame exists.
    EXPECT_EQ(io->mapped(), static_cast<int>(V4l2Camera::bufferCount));
    // Queues one damaged frame followed by two good ones.
    io->produce(kNode, 1, true);  // flagged damaged by the driver
    io->produce(kNode, 2);
    auto first = cam->nextFrame();
    auto second = cam->nextFrame();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->fourcc, V4L2_PIX_FMT_YUYV);
    EXPECT_EQ(first->width, 640);
    EXPECT_EQ(first->height, 480);
    EXPECT_EQ(first->bytesPerLine, 1280u);
    EXPECT_EQ(first->bytes.size(), 640u * 480 * 2);
    // The fake's first good frame begins with 16 + 7 = 23.
    EXPECT_EQ(first->bytes[0], 16 + 7);  // the second frame produced: the damaged one was skipped
    // Numbers count delivered frames, so skipping the damaged one leaves no gap.
    EXPECT_EQ(first->sequence, 0u);
    EXPECT_EQ(second->sequence, 1u);
    // One damaged and two good: the damaged buffer is taken from the queue as well, though its
    // content is dropped.
    EXPECT_EQ(io->dequeued(), 3);

    // A wake that comes before the wait still ends it, so the next call returns empty instead of
    // blocking on a queue with no frames.
    cam->wake();
    EXPECT_FALSE(cam->nextFrame());  // woken
    cam->stopStreaming();
    // As many buffers are unmapped as were mapped; the descriptor is released separately, by
    // close().
    EXPECT_EQ(io->unmapped(), static_cast<int>(V4l2Camera::bufferCount));
    EXPECT_FALSE(io->streaming(kNode));
    cam->close();
    EXPECT_EQ(io->openDescriptors(), 0);
}

TEST_F(V4l2CameraTest, ReadsFramesFromADeviceWithoutStreaming) {
    FakeNode node;
    // With read/write but no streaming capability the camera must fall back to read(), so no
    // buffer is mapped.
    node.caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;
    auto cam = camera(node);
    cam->open();
    cam->startStreaming({640, 480});
    EXPECT_EQ(io->mapped(), 0);
    io->produce(kNode, 1);
    const auto frame = cam->nextFrame();
    ASSERT_TRUE(frame);
    // A whole YUYV picture, two bytes per pixel: 614400 bytes.
    EXPECT_EQ(frame->bytes.size(), 640u * 480 * 2);
}

TEST_F(V4l2CameraTest, AVanishedDeviceIsLostMidStreamAndOpensAgainWhenBack) {
    auto cam = camera();
    cam->open();
    cam->startStreaming({640, 480});
    io->produce(kNode, 1);
    ASSERT_TRUE(cam->nextFrame());

    // Loss during streaming must be an exception and not an empty result, because empty already
    // means that the wait was ended by wake().
    io->unplug(kNode);
    try {
        cam->nextFrame();
        ADD_FAILURE() << "a frame from an unplugged device";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), Kind::deviceLost);
    }
    // After this the camera holds no device, so the next start has to open the node and finds it
    // gone: the kind changes from deviceLost to missing.
    cam->close();
    try {
        cam->startStreaming({640, 480});
        ADD_FAILURE() << "streaming from an unplugged device";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), Kind::missing);
    }

    io->plugBack(kNode);
    cam->startStreaming({640, 480});  // opens the node again
    // Counts the first open and this one; the failed attempt in between is not included.
    EXPECT_EQ(io->opens(kNode), 2);
    io->produce(kNode, 1);
    EXPECT_TRUE(cam->nextFrame());
}

}  // namespace
}  // namespace kestrovan
