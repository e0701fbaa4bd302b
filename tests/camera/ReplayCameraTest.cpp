/*
 * Plays images, folders and clips from a temporary folder through ReplayCamera and checks the
 * frames that come out. The sources are made on the spot: JPEGs with encodeJpeg, the PNG and the
 * MP4 with short GStreamer pipelines. A camera is opened first, and play then starts the stream,
 * collects frames and stops it; middle runs a frame through convertFrame to learn its colour.
 * Sources that cannot be played must make open() throw a CaptureError of the fitting kind.
 */
#include "KestrovanLive/platform/camera/CaptureError.h"
#include "KestrovanLive/platform/camera/FrameConverter.h"
#include "KestrovanLive/platform/camera/ReplayCamera.h"
#include "KestrovanLive/platform/gstreamer/GstHandle.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

namespace fs = std::filesystem;
using Kind = CaptureError::Kind;

using TempFolder = testsupport::TempFolder;

void writeFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The high quality keeps the colour loss small enough for near().
void writeJpeg(const fs::path& file, Bgra colour, int width = 320, int height = 240) {
    writeFile(file, *encodeJpeg(*Bitmap::filled(width, height, colour), 0.95));
}

/// Runs a gst-launch style pipeline to its end; whether it finished without an error.
bool runPipeline(const std::string& description) {
    if (!ensureGstreamer()) return false;
    GError* raw = nullptr;
    // gst_parse_launch can return a pipeline and set an error as well, so both are checked below.
    // The error handle is built only after this call, since raw is still null before it.
    GstObjectPtr<GstElement> pipeline(gst_parse_launch(description.c_str(), &raw));
    GErrorPtr error(raw);
    if (!pipeline || error) return false;
    // The state change may finish later on other threads, so success is read from the bus and not
    // from this call.
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    // Waits at most 30 seconds. A timeout gives no message and counts as failure.
    GstMessagePtr message(gst_bus_timed_pop_filtered(bus.get(), 30 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    // End of stream means the sinks have received everything; the MP4 muxer, for one, writes its
    // index only then, so an earlier stop would leave a file that cannot be played.
    const bool ok = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
    // GStreamer requires an element to be back in the NULL state before its last reference is
    // dropped, which happens when the handles leave scope.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return ok;
}

/// The colour at the middle of a replayed frame.
Bgra middle(const RawFrame& frame) {
    // A failed conversion is recorded and a default colour returned, so the caller goes on to its
    // own checks without dereferencing an empty picture.
    const auto image = convertFrame(frame, {});
    EXPECT_TRUE(image);
    return image ? image->pixel(image->width() / 2, image->height() / 2) : Bgra{};
}

// Alpha is ignored, and a channel may be off by up to 7 to allow for lossy encoding.
bool near(Bgra a, Bgra b) { return std::abs(a.b - b.b) < 8 && std::abs(a.g - b.g) < 8 && std::abs(a.r - b.r) < 8; }

// The camera must already be open. Stops at the first missing frame, so the result can be shorter
// than count; callers assert the size before they index it.
std::vector<RawFrame> play(ReplayCamera& camera, int count) {
    camera.startStreaming({});
    std::vector<RawFrame> frames;
    for (int i = 0; i < count; ++i) {
        auto frame = camera.nextFrame();
        EXPECT_TRUE(frame);
        if (!frame) break;
        frames.push_back(std::move(*frame));
    }
    camera.stopStreaming();
    return frames;
}

TEST(ReplayCameraTest, AStillImageIsEveryFrame) {
    TempFolder folder;
    // The upper case extension must be recognised as well.
    const fs::path file = folder.path() / "face.JPG";
    writeJpeg(file, Bgra{30, 90, 200, 255});
    // The second argument is frames per second; 500 leaves about 2 ms between frames and keeps the
    // test short.
    ReplayCamera camera(file, 500, FrameRotation::none);
    camera.open();
    const auto frames = play(camera, 3);
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].fourcc, V4L2_PIX_FMT_ABGR32);
        EXPECT_EQ(frames[i].width, 320);
        EXPECT_EQ(frames[i].height, 240);
        // Numbering starts at 0 and goes on although the same image is repeated.
        EXPECT_EQ(frames[i].sequence, i);
        EXPECT_TRUE(near(middle(frames[i]), Bgra{30, 90, 200, 255}));
    }
    const CaptureDeviceInfo info = camera.info();
    EXPECT_EQ(info.deviceType, "ReplaySource");
    EXPECT_EQ(info.localizedName, "face.JPG");
}

TEST(ReplayCameraTest, AFolderPlaysItsImagesInNameOrderAndLoops) {
    TempFolder folder;
    // Written before a.jpg, so playing in order of creation would put green first and fail.
    writeJpeg(folder.path() / "b.jpg", Bgra{0, 255, 0, 255});
    writeJpeg(folder.path() / "a.jpg", Bgra{0, 0, 255, 255});
    // One buffer ends the stream after a single picture. Its 64x48 size differs from the 320x240
    // of the JPEGs, which shows that a frame carries the size of its own image.
    ASSERT_TRUE(runPipeline("videotestsrc num-buffers=1 pattern=blue ! video/x-raw,width=64,height=48 ! pngenc ! "
                            "filesink location=" +
                            (folder.path() / "c.png").string()));
    // Must be passed over; otherwise the fourth frame below would not be a.jpg again.
    writeFile(folder.path() / "notes.txt", {'h', 'i'});
    ReplayCamera camera(folder.path(), 500, FrameRotation::none);
    camera.open();
    // Three images and four frames, so the last one proves the loop: red, green, blue, red.
    const auto frames = play(camera, 4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_TRUE(near(middle(frames[0]), Bgra{0, 0, 255, 255}));
    EXPECT_TRUE(near(middle(frames[1]), Bgra{0, 255, 0, 255}));
    EXPECT_TRUE(near(middle(frames[2]), Bgra{255, 0, 0, 255}));
    EXPECT_EQ(frames[2].width, 64);
    EXPECT_TRUE(near(middle(frames[3]), Bgra{0, 0, 255, 255}));
}

TEST(ReplayCameraTest, AVideoPlaysToItsEndAndAgain) {
    TempFolder folder;
    const fs::path file = folder.path() / "clip.mp4";
    ASSERT_TRUE(runPipeline("videotestsrc num-buffers=5 ! video/x-raw,width=160,height=120,framerate=30/1 ! "
                            "videoconvert ! openh264enc ! h264parse ! mp4mux ! filesink location=" +
                            file.string()));
    ReplayCamera camera(file, 500, FrameRotation::none);
    camera.open();
    // The clip holds 5 frames, so 12 of them take two restarts: 5 + 5 + 2.
    const auto frames = play(camera, 12);
    ASSERT_EQ(frames.size(), 12u);
    for (const RawFrame& frame : frames) {
        EXPECT_EQ(frame.width, 160);
        EXPECT_EQ(frame.height, 120);
        // Uses the portrait cut and mirroring to check that decoded video frames have a layout the
        // converter accepts.
        EXPECT_TRUE(convertFrame(frame, {FrameRotation::none, true, true}));
    }
    // Streaming again starts where the pipeline stands; it keeps delivering.
    EXPECT_EQ(play(camera, 2).size(), 2u);
}

TEST(ReplayCameraTest, SourcesThatCannotBePlayedSayWhy) {
    TempFolder folder;
    fs::create_directories(folder.path() / "empty");
    fs::create_directories(folder.path() / "texts");
    writeFile(folder.path() / "texts" / "a.txt", {'x'});
    writeFile(folder.path() / "bad.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    writeFile(folder.path() / "bad.mp4", std::vector<std::uint8_t>(4096, 0x55));
    fs::create_directories(folder.path() / "bad images");
    writeFile(folder.path() / "bad images" / "x.jpg", {0xff, 0xd8, 0x00});
    // Missing covers a path that does not exist and a folder with no image in it, even if it holds
    // other files. Unsupported covers content that is present but cannot be decoded. The file
    // x.jpg starts with the JPEG marker ff d8 and nothing usable follows, so recognising the name
    // or the first bytes is not enough.
    const std::pair<fs::path, Kind> cases[] = {
        {folder.path() / "absent.jpg", Kind::missing},      {folder.path() / "empty", Kind::missing},
        {folder.path() / "texts", Kind::missing},           {folder.path() / "bad.png", Kind::unsupported},
        {folder.path() / "bad.mp4", Kind::unsupported},     {folder.path() / "bad images", Kind::unsupported},
    };
    for (const auto& [path, kind] : cases) {
        SCOPED_TRACE(path.string());
        ReplayCamera camera(path, 30, FrameRotation::none);
        try {
            // The failure has to come from open() itself, before any streaming starts.
            camera.open();
            ADD_FAILURE() << "opened";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.kind(), kind);
        }
        // A failed open must leave the camera closed.
        EXPECT_FALSE(camera.isOpen());
    }
}

TEST(ReplayCameraTest, WakingEndsTheWaitForTheNextFrame) {
    TempFolder folder;
    const fs::path file = folder.path() / "face.jpg";
    writeJpeg(file, Bgra{1, 2, 3, 255});
    ReplayCamera camera(file, 0.01, FrameRotation::none);  // one frame every 100 s
    camera.open();
    camera.startStreaming({});
    ASSERT_TRUE(camera.nextFrame());  // the first leaves at once
    // The wake comes before the wait, so it has to be remembered: the next call returns empty at
    // once instead of sleeping out the 100 seconds.
    camera.wake();
    EXPECT_FALSE(camera.nextFrame());
}

}  // namespace
}  // namespace kestrovan
