#include "KestrovanLive/capture/ClipRecorder.h"

#include "ClipFileProbe.h"
#include "KestrovanLive/capture/ClipFile.h"
#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/runtime/SerialQueue.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan {
namespace {

namespace fs = std::filesystem;
using Bytes = std::optional<std::vector<std::uint8_t>>;
using cliptest::entriesOf;
using cliptest::heldFiles;

constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kGreen{0, 255, 0, 255};
constexpr Bgra kBlue{255, 0, 0, 255};

/// Points TMPDIR at a private folder for each test and checks that the test leaves no file
/// behind in it, named or unnamed.
class ClipRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) oldTmpDir_ = old;
        std::string pattern = (fs::temp_directory_path() / "kv-clip-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("TMPDIR", dir_.c_str(), 1);
    }

    void TearDown() override {
        if (oldTmpDir_) {
            ::setenv("TMPDIR", oldTmpDir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        // Without unnamed files, clips go to a private folder, which may stay (empty).
        std::error_code ignored;
        fs::remove(ClipFile::privateFolder(dir_), ignored);
        EXPECT_EQ(entriesOf(dir_), std::vector<std::string>()) << "left behind";
        EXPECT_EQ(heldFiles(::getpid(), dir_).size(), 0u) << "still open";
        fs::remove_all(dir_);
    }

    /// A recorder on a clock the test sets; nothing is dropped for want of encoder time.
    std::shared_ptr<ClipRecorder> makeRecorder() {
        ClipRecorder::Options options;
        options.clock = [this] { return now_; };
        options.realTime = false;
        options.finisher = finisher_;
        options.tap = [this](const std::uint8_t* pixels, std::size_t stride, std::int64_t ticks) {
            ticks_.push_back(ticks);
            lastFrame_ = Bitmap::copyOf(ClipRecorder::w, ClipRecorder::h,
                                        std::span(pixels, stride * ClipRecorder::h), stride);
        };
        auto recorder = ClipRecorder::create(std::move(options));
        EXPECT_NE(recorder, nullptr);
        return recorder;
    }

    /// Appends `image` at each of `times` (media-clock seconds).
    void appendAt(ClipRecorder& recorder, const std::vector<double>& times, const Bitmap& image) {
        for (double t : times) {
            now_ = t;
            recorder.append(image);
        }
    }

    static Bytes finish(ClipRecorder& recorder) {
        VirtualLoop loop;
        return runTask(loop, recorder.finish(), std::chrono::hours(1), std::chrono::seconds(30));
    }

    /// Completes the files of the recorders `makeRecorder` makes.
    const std::shared_ptr<SerialQueue> finisher_ = std::make_shared<SerialQueue>("clip-test");
    fs::path dir_;
    std::optional<std::string> oldTmpDir_;
    double now_ = 0.0;
    std::vector<std::int64_t> ticks_;
    std::optional<Bitmap> lastFrame_;
};

Bitmap solid(int width, int height, Bgra colour) {
    auto image = Bitmap::filled(width, height, colour);
    EXPECT_TRUE(image.has_value());
    return *image;
}

/// What a decoder sees in an MP4 file.
struct DecodedClip {
    bool decoded = false;  // demuxed as MP4 and decoded as H.264 to the end
    int width = 0;
    int height = 0;
    std::vector<std::int64_t> ticks;  // presentation times in 1/600 s
    Bgra firstCentre;                 // centre pixel of the first frame
};

DecodedClip decodeMp4(const std::vector<std::uint8_t>& bytes, const fs::path& scratch) {
    {
        std::ofstream out(scratch, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    DecodedClip clip;
    const std::string description = "filesrc location=\"" + scratch.string() +
                                    "\" ! qtdemux ! h264parse ! openh264dec ! videoconvert ! "
                                    "video/x-raw,format=BGRA ! appsink name=out sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipeline) return clip;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_pull_sample(reinterpret_cast<GstAppSink*>(sink))) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(caps, "width", &clip.width);
        gst_structure_get_int(caps, "height", &clip.height);
        clip.ticks.push_back(std::llround(static_cast<double>(buffer->pts) * 600.0 / 1e9));
        GstMapInfo map;
        if (clip.ticks.size() == 1 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const std::size_t stride = static_cast<std::size_t>(clip.width) * 4;
            const std::uint8_t* px =
                map.data + static_cast<std::size_t>(clip.height / 2) * stride + static_cast<std::size_t>(clip.width / 2) * 4;
            clip.firstCentre = {px[0], px[1], px[2], px[3]};
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    // The sink has its end of stream by now; the pipeline's message may follow a moment later.
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    clip.decoded = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end) gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    fs::remove(scratch);
    return clip;
}

// ---------------------------------------------------------------------------------------
// Timing: which appends are written, and at which presentation time.

struct TimingCase {
    const char* name;
    std::vector<double> clock;          // media-clock readings, one per append
    std::vector<std::int64_t> written;  // presentation times of the written frames, 1/600 s
    double recorded;

    // Keeps the case's bytes out of the test's name.
    friend void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }
};

class ClipTimingTest : public ClipRecorderTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ClipTimingTest, WritesOnlyFramesInsideTheTimingRules) {
    const TimingCase& c = GetParam();
    auto recorder = makeRecorder();
    ASSERT_NE(recorder, nullptr);
    appendAt(*recorder, c.clock, solid(48, 64, kGreen));
    EXPECT_EQ(ticks_, c.written);
    EXPECT_EQ(recorder->frames(), static_cast<int>(c.written.size()));
    EXPECT_DOUBLE_EQ(recorder->recorded(), c.recorded);
    recorder->cancel();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipTimingTest,
    ::testing::Values(
        // A clock that starts at 0 still starts the clip there.
        TimingCase{"closer_than_a_tenth", {0.0, 0.05, 0.0999, 0.1, 0.15, 0.2}, {0, 60, 120}, 0.2},
        TimingCase{"exactly_five_seconds", {7.0, 12.0}, {0, 3000}, 5.0},
        TimingCase{"just_past_five_seconds", {7.0, 12.001, 13.0}, {0}, 0.0},
        TimingCase{"rounded_to_the_time_scale", {0.5, 0.6234, 0.75, 1.5}, {0, 74, 150, 600}, 1.0},
        TimingCase{"far_from_the_clock_origin", {86400.0, 86400.1, 86405.0}, {0, 60, 3000}, 5.0},
        TimingCase{"clock_going_back", {3.0, 3.5, 3.2, 3.55, 3.6}, {0, 300, 360}, 0.6}),
    [](const ::testing::TestParamInfo<TimingCase>& param) { return std::string(param.param.name); });

// 30 frames a second for 6 s: every third frame up to t = 5 s (51 frames), and the file
// holds exactly those, as H.264 at 360 x 480 in the colours appended.
TEST_F(ClipRecorderTest, ThirtyFramesPerSecondGiveTenPerSecondForFiveSeconds) {
    auto recorder = makeRecorder();
    ASSERT_NE(recorder, nullptr);
    std::vector<double> clock;
    for (int k = 0; k <= 180; ++k) clock.push_back(100.0 + k / 30.0);
    appendAt(*recorder, clock, solid(120, 160, kRed));

    std::vector<std::int64_t> expected;
    for (int k = 0; k <= 150; k += 3) expected.push_back(k * 20);
    EXPECT_EQ(ticks_, expected);
    EXPECT_EQ(recorder->frames(), 51);
    EXPECT_NEAR(recorder->recorded(), 5.0, 1e-9);

    const Bytes bytes = finish(*recorder);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(heldFiles(::getpid(), dir_).size(), 0u);
    ASSERT_GT(bytes->size(), 8u);
    EXPECT_EQ(std::string(bytes->begin() + 4, bytes->begin() + 8), "ftyp");

    const DecodedClip clip = decodeMp4(*bytes, dir_ / "decoded.mp4");
    EXPECT_TRUE(clip.decoded);
    EXPECT_EQ(clip.width, 360);
    EXPECT_EQ(clip.height, 480);
    EXPECT_EQ(clip.ticks, expected);
    EXPECT_GT(clip.firstCentre.r, 200);
    EXPECT_LT(clip.firstCentre.g, 60);
    EXPECT_LT(clip.firstCentre.b, 60);
}

// ---------------------------------------------------------------------------------------
// Closing: finish and cancel, once each, and the temporary file.

// The clip being recorded has no name in the temporary folder, so that a host killed
// meanwhile leaves nothing there; it is a private file that goes when the recorder closes.
TEST_F(ClipRecorderTest, TheFileBeingRecordedHasNoName) {
    if (!cliptest::unnamedFilesIn(dir_)) GTEST_SKIP() << "no unnamed files on this file system";
    auto recorder = makeRecorder();
    auto other = makeRecorder();
    ASSERT_TRUE(recorder && other);
    appendAt(*recorder, {0.0, 0.1}, solid(36, 48, kGreen));
    EXPECT_EQ(recorder->url(), fs::path());
    EXPECT_EQ(entriesOf(dir_), std::vector<std::string>());

    const auto held = heldFiles(::getpid(), dir_);
    ASSERT_EQ(held.size(), 2u);
    struct stat first {}, second {};
    ASSERT_EQ(::stat(held[0].handle.c_str(), &first), 0);
    ASSERT_EQ(::stat(held[1].handle.c_str(), &second), 0);
    for (const struct stat& st : {first, second}) {
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_nlink, 0u);
    }
    EXPECT_NE(first.st_ino, second.st_ino);

    recorder->cancel();
    EXPECT_TRUE(recorder->closed());
    EXPECT_EQ(heldFiles(::getpid(), dir_).size(), 1u);
    EXPECT_FALSE(other->closed());
    other.reset();  // neither finished nor cancelled: the destructor removes it
}

// A host killed while it records: nothing stays in the temporary folder.
TEST_F(ClipRecorderTest, AHostKilledWhileRecordingLeavesNothing) {
    if (!cliptest::unnamedFilesIn(dir_)) GTEST_SKIP() << "no unnamed files on this file system";
    cliptest::RecordingChild child("recorder", dir_);
    ASSERT_TRUE(child.waitUntilRecording());
    EXPECT_EQ(heldFiles(child.pid(), dir_).size(), 1u);  // its clip, open
    EXPECT_EQ(entriesOf(dir_), std::vector<std::string>());
    ASSERT_TRUE(child.kill());
    // TearDown: the folder is empty.
}

TEST_F(ClipRecorderTest, FinishWithoutFramesGivesNothing) {
    auto recorder = makeRecorder();
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(finish(*recorder).has_value());
    EXPECT_TRUE(recorder->closed());
    EXPECT_EQ(heldFiles(::getpid(), dir_).size(), 0u);
}

TEST_F(ClipRecorderTest, OnlyTheFirstCloseCounts) {
    const Bitmap image = solid(36, 48, kGreen);
    {
        SCOPED_TRACE("second finish");
        auto recorder = makeRecorder();
        ASSERT_NE(recorder, nullptr);
        appendAt(*recorder, {1.0, 1.1}, image);
        EXPECT_TRUE(finish(*recorder).has_value());
        EXPECT_FALSE(finish(*recorder).has_value());
        recorder->cancel();
    }
    {
        SCOPED_TRACE("finish after cancel");
        auto recorder = makeRecorder();
        ASSERT_NE(recorder, nullptr);
        appendAt(*recorder, {1.0, 1.1}, image);
        recorder->cancel();
        EXPECT_EQ(heldFiles(::getpid(), dir_).size(), 0u);
        EXPECT_FALSE(finish(*recorder).has_value());
        recorder->cancel();
    }
    {
        SCOPED_TRACE("append after close");
        auto recorder = makeRecorder();
        ASSERT_NE(recorder, nullptr);
        appendAt(*recorder, {1.0}, image);
        recorder->cancel();
        appendAt(*recorder, {1.5, 2.0}, image);
        EXPECT_EQ(recorder->frames(), 1);
        EXPECT_DOUBLE_EQ(recorder->recorded(), 0.0);
    }
}

// The session finishes while the camera queue keeps appending in real time: every frame
// the recorder counted is in the file, and appends after the close change nothing.
TEST_F(ClipRecorderTest, FinishWhileACameraQueueAppends) {
    // The media clock moves on 0.1 s with each frame the recorder takes, so the 5 s of clip
    // hold 50 frames whatever the real-time encoder drops for want of time.
    std::atomic<int> taken{0};
    ClipRecorder::Options options;
    options.clock = [&taken] { return taken.load() * 0.1; };
    auto recorder = ClipRecorder::create(std::move(options));
    ASSERT_NE(recorder, nullptr);
    const Bitmap image = solid(640, 480, kBlue);

    std::atomic<bool> stop{false};
    std::atomic<int> appends{0};
    std::thread camera([&] {
        while (!stop) {
            const int before = recorder->frames();
            recorder->append(image);
            if (recorder->frames() > before) ++taken;
            ++appends;
            appends.notify_all();
            std::this_thread::yield();  // the next frame; the test waits on appends, not on time
        }
    });
    // Waits until `done()` holds, checking after each append of the camera.
    auto untilAppended = [&appends](auto done) {
        for (int seen = appends.load(); !done(); seen = appends.load()) appends.wait(seen);
    };
    untilAppended([&] { return recorder->frames() >= 5; });
    const Bytes bytes = finish(*recorder);
    const int written = recorder->frames();
    const int appendsAtClose = appends.load();
    untilAppended([&] { return appends.load() >= appendsAtClose + 3; });  // appends after the close
    stop = true;
    camera.join();

    EXPECT_GE(written, 5);
    EXPECT_EQ(recorder->frames(), written);
    ASSERT_TRUE(bytes.has_value());
    const DecodedClip clip = decodeMp4(*bytes, dir_ / "decoded.mp4");
    EXPECT_TRUE(clip.decoded);
    EXPECT_EQ(static_cast<int>(clip.ticks.size()), written);
}

// A session cancelled while the file is being completed: the result is dropped, but the
// file still goes.
TEST_F(ClipRecorderTest, CancelledFinishStillRemovesTheFile) {
    auto recorder = makeRecorder();
    ASSERT_NE(recorder, nullptr);
    appendAt(*recorder, {0.0, 0.1, 0.2}, solid(36, 48, kGreen));
    ASSERT_EQ(heldFiles(::getpid(), dir_).size(), 1u);
    {
        VirtualLoop loop;
        auto handle = spawn(loop, recorder->finish());
        loop.runReady();
        handle.cancel();
        loop.runReady();
        EXPECT_TRUE(handle.done());
        recorder.reset();
    }
    // The finishing job still owns the file; it removes it once the muxer is done. A job
    // queued behind it runs after it.
    std::promise<void> finished;
    finisher_->post([&finished] { finished.set_value(); });
    finished.get_future().wait();
    EXPECT_EQ(heldFiles(::getpid(), dir_).size(), 0u);
}

TEST_F(ClipRecorderTest, NoRecorderWithoutAUsableTemporaryFolder) {
    const fs::path plainFile = dir_ / "not-a-folder";
    std::ofstream(plainFile).put('x');
    for (const fs::path& folder : {dir_ / "missing", plainFile}) {
        SCOPED_TRACE(folder.string());
        ::setenv("TMPDIR", folder.c_str(), 1);
        EXPECT_EQ(ClipRecorder::create(), nullptr);
    }
    fs::remove(plainFile);
}

// ---------------------------------------------------------------------------------------
// Drawing: aspect fill, centred, cropped equally on the overflowing axis.

struct DrawCase {
    const char* name;
    int width;
    int height;
    // The part of the image that must fill the frame: x, y, width, height in image pixels.
    int visibleX, visibleY, visibleW, visibleH;

    friend void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }
};

class ClipDrawTest : public ClipRecorderTest, public ::testing::WithParamInterface<DrawCase> {};

// The image is red outside the part that must show, blue along that part's edges (one frame
// pixel wide) and green inside: the written frame must show no red, blue along its edges
// and green inside. Only the two pixels next to the edge may blend the two.
TEST_P(ClipDrawTest, FillsTheFrameWithTheCentredPart) {
    const DrawCase& c = GetParam();
    const int edge = std::max(1, c.visibleW / ClipRecorder::w);  // image pixels per frame pixel
    auto image = Bitmap::create(c.width, c.height, [&](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const int ix = x - c.visibleX;
                const int iy = y - c.visibleY;
                Bgra colour = kGreen;
                if (ix < 0 || iy < 0 || ix >= c.visibleW || iy >= c.visibleH) {
                    colour = kRed;
                } else if (ix < edge || iy < edge || ix >= c.visibleW - edge || iy >= c.visibleH - edge) {
                    colour = kBlue;
                }
                std::uint8_t* px = data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
                px[0] = colour.b;
                px[1] = colour.g;
                px[2] = colour.r;
                px[3] = colour.a;
            }
        }
        return true;
    });
    ASSERT_TRUE(image.has_value());

    auto recorder = makeRecorder();
    ASSERT_NE(recorder, nullptr);
    appendAt(*recorder, {1.0}, *image);
    recorder->cancel();
    ASSERT_TRUE(lastFrame_.has_value());
    const Bitmap& frame = *lastFrame_;

    int red = 0;
    int wrongInside = 0;
    int wrongEdge = 0;
    for (int y = 0; y < ClipRecorder::h; ++y) {
        for (int x = 0; x < ClipRecorder::w; ++x) {
            const Bgra px = frame.pixel(x, y);
            if (px.r != 0) ++red;
            const bool onEdge = x == 0 || y == 0 || x == ClipRecorder::w - 1 || y == ClipRecorder::h - 1;
            // Bilinear sampling may blend the edge colour into the next two frame pixels.
            const bool inside = x >= 3 && y >= 3 && x < ClipRecorder::w - 3 && y < ClipRecorder::h - 3;
            if (onEdge && px.b < 128) ++wrongEdge;
            if (inside && px != kGreen) ++wrongInside;
        }
    }
    EXPECT_EQ(red, 0);
    EXPECT_EQ(wrongEdge, 0);
    EXPECT_EQ(wrongInside, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipDrawTest,
    ::testing::Values(
        // s = 1/3: drawn 360 x 640 at y = -80, so 240 image rows are cut at the top and bottom.
        DrawCase{"portrait_1080x1920", 1080, 1920, 0, 240, 1080, 1440},
        // s = 1: drawn 640 x 480 at x = -140.
        DrawCase{"landscape_640x480", 640, 480, 140, 0, 360, 480},
        // s = 2: the same aspect as the frame, nothing cut.
        DrawCase{"small_180x240", 180, 240, 0, 0, 180, 240}),
    [](const ::testing::TestParamInfo<DrawCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kestrovan
