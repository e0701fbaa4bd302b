/*
 * Plays image files or a video as a paced stream of BGRA frames. Opening decodes the stills
 * through one short-lived GStreamer pipeline per file and keeps the bitmaps, or keeps a single
 * paused pipeline for a video; whether pipeline_ is set later tells the two cases apart. While
 * streaming, nextFrame sleeps until due_ and then hands out a still or pulls a decoded sample,
 * numbering the frames as it goes. A wake from another thread ends that sleep through a flag that
 * stays set until streaming starts again. Starting opens the source if needed, and closing stops
 * the stream first.
 */
#include "KestrovanLive/platform/camera/ReplayCamera.h"

#include "KestrovanLive/platform/camera/CaptureError.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video-info.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace kestrovan {

namespace {

using SteadyClock = std::chrono::steady_clock;

/// Decoding one still image or starting a video takes at most this long.
constexpr GstClockTime kDecodeTimeout = 10 * GST_SECOND;
/// A playing video yields its next frame within this time or counts as failed.
constexpr GstClockTime kFrameTimeout = 5 * GST_SECOND;

// The fixed BGRA caps leave the copying code one layout to handle. With sync=false the sink does
// not wait for the media clock, since nextFrame sets the pace, and max-buffers=2 holds the decoder
// back instead of letting a whole video pile up in memory.
constexpr const char* kPipeline =
    "filesrc name=source ! decodebin ! videoconvert ! video/x-raw,format=BGRA ! "
    "appsink name=sink sync=false max-buffers=2";

std::string lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Owns a reference to each element; the sink is also a child of the pipeline and is kept here so
// that samples can be pulled without another lookup.
struct Pipeline {
    GstObjectPtr<GstElement> pipeline;
    GstObjectPtr<GstElement> sink;
};

/// The decoding pipeline for `file`, not started; none when GStreamer or an element is missing.
std::optional<Pipeline> makePipeline(const std::filesystem::path& file) {
    if (!ensureGstreamer()) return std::nullopt;
    GError* raw = nullptr;
    GstObjectPtr<GstElement> pipeline(gst_parse_launch(kPipeline, &raw));
    GErrorPtr error(raw);
    // gst_parse_launch can return a pipeline and still report an error; such a partly built one is
    // refused too.
    if (!pipeline || error) return std::nullopt;
    GstObjectPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    GstObjectPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    if (!source || !sink) return std::nullopt;
    // The path is set as a property, not pasted into the pipeline text, so spaces and quotes in it
    // are not parsed.
    g_object_set(source.get(), "location", file.c_str(), nullptr);
    return Pipeline{std::move(pipeline), std::move(sink)};
}

/// Pauses the pipeline and waits until its first frame is ready; false when decoding fails
/// (an error stops the wait at once) or takes too long.
bool preroll(GstElement* pipeline) {
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return false;
    // The state change usually goes on in the background, so this call does the waiting. Running
    // into the timeout returns a value other than SUCCESS and so counts as failure.
    return gst_element_get_state(pipeline, nullptr, nullptr, kDecodeTimeout) == GST_STATE_CHANGE_SUCCESS;
}

/// The sample's picture, copied; none when its caps or memory cannot be read.
std::optional<Bitmap> bitmapOf(GstSample* sample) {
    // Caps and buffer are borrowed from the sample and must not be released here.
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return std::nullopt;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return std::nullopt;
    // The stride is passed along because decoded rows may be padded beyond width * 4 bytes.
    auto bitmap = Bitmap::copyOf(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                 std::span<const std::uint8_t>(map.data, map.size),
                                 static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)));
    gst_buffer_unmap(buffer, &map);
    return bitmap;
}

/// The sample's picture as a frame of B, G, R, A bytes; none when it cannot be read.
std::optional<RawFrame> rawFrameOf(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return std::nullopt;
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    const auto stride = static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
    if (!Bitmap::validSize(width, height) || stride < static_cast<std::size_t>(width) * 4) return std::nullopt;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return std::nullopt;
    std::optional<RawFrame> frame;
    // The last row may lack its padding: 100 x 2 pixels with a stride of 448 need 448 + 400 = 848
    // bytes, not 896.
    if (map.size >= stride * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 4) {
        frame.emplace();
        frame->fourcc = V4L2_PIX_FMT_ABGR32;  // B, G, R, A in memory
        frame->width = width;
        frame->height = height;
        frame->bytesPerLine = stride;
        frame->bytes.assign(map.data, map.data + std::min(map.size, stride * static_cast<std::size_t>(height)));
    }
    gst_buffer_unmap(buffer, &map);
    return frame;
}

// Packs the rows without padding, so a 640 pixel wide image has 2560 bytes per line; copying row
// by row keeps this independent of how the bitmap spaces its rows.
RawFrame rawFrameOf(const Bitmap& image) {
    RawFrame frame;
    frame.fourcc = V4L2_PIX_FMT_ABGR32;  // B, G, R, A in memory
    frame.width = image.width();
    frame.height = image.height();
    frame.bytesPerLine = static_cast<std::size_t>(image.width()) * Bitmap::bytesPerPixel;
    frame.bytes.resize(frame.bytesPerLine * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        std::copy_n(image.row(y), frame.bytesPerLine, frame.bytes.data() + frame.bytesPerLine * static_cast<std::size_t>(y));
    }
    return frame;
}

}  // namespace

// A rate of zero or less falls back to 30. At 25 frames per second the interval is 40 ms.
ReplayCamera::ReplayCamera(std::filesystem::path source, double frameRate, FrameRotation rotation)
    : source_(std::move(source)),
      interval_(std::chrono::duration_cast<SteadyClock::duration>(
          std::chrono::duration<double>(1.0 / (frameRate > 0 ? frameRate : 30)))),
      rotation_(rotation) {}

ReplayCamera::~ReplayCamera() { close(); }

bool ReplayCamera::isStillImage(const std::filesystem::path& file) {
    static constexpr std::array<std::string_view, 10> extensions{".jpg", ".jpeg", ".png", ".bmp", ".gif",
                                                                 ".webp", ".tif", ".tiff", ".ppm", ".pgm"};
    // The extension keeps its dot and is lower-cased, so "A.JPG" matches ".jpg"; a name without an
    // extension matches nothing and is opened as a video.
    const std::string extension = lower(file.extension().string());
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

std::optional<Bitmap> ReplayCamera::decodeImageFile(const std::filesystem::path& file) {
    auto pipeline = makePipeline(file);
    if (!pipeline) return std::nullopt;
    std::optional<Bitmap> image;
    if (preroll(pipeline->pipeline.get())) {
        // A paused pipeline holds its first frame as the preroll sample, so one picture can be
        // taken without playing the file.
        GstSamplePtr sample(gst_app_sink_try_pull_preroll(GST_APP_SINK(pipeline->sink.get()), kDecodeTimeout));
        if (sample) image = bitmapOf(sample.get());
    }
    // GStreamer wants an element in the NULL state before its last reference goes, so this runs
    // after a failed decode as well.
    gst_element_set_state(pipeline->pipeline.get(), GST_STATE_NULL);
    return image;
}

CaptureDeviceInfo ReplayCamera::info() const {
    CaptureDeviceInfo info;
    info.uniqueID = source_.string();
    info.localizedName = source_.filename().string();
    info.modelID = "replay";
    info.deviceType = "ReplaySource";
    return info;
}

void ReplayCamera::open() {
    if (open_) return;
    std::error_code error;
    const auto status = std::filesystem::status(source_, error);
    if (error || !std::filesystem::exists(status)) {
        throw CaptureError(CaptureError::Kind::missing, "no replay source at " + source_.string());
    }
    if (std::filesystem::is_directory(status)) {
        std::vector<std::filesystem::path> files;
        // The error_code overloads keep filesystem exceptions out; a folder that cannot be listed
        // ends up with no files and is reported as missing.
        std::filesystem::directory_iterator it(source_, error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error) && isStillImage(it->path())) files.push_back(it->path());
        }
        if (files.empty()) throw CaptureError(CaptureError::Kind::missing, "no images in " + source_.string());
        // Directory order is unspecified. Sorting is by characters, so "img10.png" comes before
        // "img2.png".
        std::sort(files.begin(), files.end());
        openStills(files);
    } else if (isStillImage(source_)) {
        openStills({source_});
    } else {
        openVideo();
    }
    // Set last, so an open that throws leaves the source closed and can be tried again.
    open_ = true;
}

void ReplayCamera::openStills(const std::vector<std::filesystem::path>& files) {
    // Collected locally, so a throw below leaves stills_ untouched.
    std::vector<Bitmap> stills;
    std::size_t pixels = 0;
    for (const auto& file : files) {
        auto image = decodeImageFile(file);
        if (!image) continue;  // an unreadable file of a folder is left out
        pixels += static_cast<std::size_t>(image->width()) * static_cast<std::size_t>(image->height());
        // Two images of 8192 x 8192 add up to exactly 2^27 pixels and still pass; one pixel more
        // is refused.
        if (pixels > maxStillPixels) {
            throw CaptureError(CaptureError::Kind::unsupported, "the images of " + source_.string() + " are too large");
        }
        stills.push_back(std::move(*image));
    }
    if (stills.empty()) throw CaptureError(CaptureError::Kind::unsupported, "cannot decode " + source_.string());
    stills_ = std::move(stills);
    nextStill_ = 0;
}

void ReplayCamera::openVideo() {
    auto pipeline = makePipeline(source_);
    if (!pipeline) throw CaptureError(CaptureError::Kind::unsupported, "cannot build a decoder for " + source_.string());
    // Stored before the preroll so that closeVideo can shut the pipeline down when the first frame
    // fails.
    pipeline_ = std::move(pipeline->pipeline);
    sink_ = std::move(pipeline->sink);
    // The first frame proves that the file decodes; it is played again when streaming starts.
    GstSamplePtr first;
    if (preroll(pipeline_.get())) first.reset(gst_app_sink_try_pull_preroll(GST_APP_SINK(sink_.get()), kDecodeTimeout));
    if (!first || !bitmapOf(first.get())) {
        closeVideo();
        throw CaptureError(CaptureError::Kind::unsupported, "cannot decode " + source_.string());
    }
}

void ReplayCamera::closeVideo() noexcept {
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    sink_.reset();
    pipeline_.reset();
}

void ReplayCamera::close() {
    // Streaming stops first, while the pipeline it pauses still exists.
    stopStreaming();
    closeVideo();
    stills_.clear();
    open_ = false;
}

bool ReplayCamera::isOpen() const { return open_; }

void ReplayCamera::startStreaming(FrameSize) {
    if (streaming_) return;
    open();
    {
        std::lock_guard guard(wakeLock_);
        // Clears a wake left from an earlier run, which would otherwise end the first nextFrame at
        // once.
        woken_ = false;
    }
    if (pipeline_ && gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        throw CaptureError(CaptureError::Kind::failed, "cannot play " + source_.string());
    }
    streaming_ = true;
    sequence_ = 0;
    // Due immediately, so the first frame comes without a wait.
    due_ = SteadyClock::now();
}

std::optional<RawFrame> ReplayCamera::nextFrame() {
    if (!streaming_) return std::nullopt;
    {
        std::unique_lock lock(wakeLock_);
        // True means woken, even if the frame is already due. The flag is not cleared here, so
        // later calls also return none until streaming restarts.
        if (wakeSignal_.wait_until(lock, due_, [this] { return woken_; })) return std::nullopt;
    }
    const auto now = SteadyClock::now();
    due_ += interval_;
    // With a 40 ms interval and a frame due at 100, a call at 110 sets the next to 140; a call at
    // 200 finds 140 already past and sets 240.
    if (due_ < now) due_ = now + interval_;  // fell behind: keep the pace from here

    // The modulo loops the stills: three images give 0, 1, 2, 0. openStills guarantees at least
    // one.
    RawFrame frame = pipeline_ ? pullVideoFrame() : rawFrameOf(stills_[nextStill_++ % stills_.size()]);
    frame.sequence = sequence_++;
    frame.captured = SteadyClock::now();
    return frame;
}

RawFrame ReplayCamera::pullVideoFrame() {
    auto* sink = GST_APP_SINK(sink_.get());
    // Two attempts: the first may meet the end of the video and seek back, the second then pulls
    // the opening frame. A second end in a row counts as failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        GstSamplePtr sample(gst_app_sink_try_pull_sample(sink, kFrameTimeout));
        if (sample) {
            if (auto frame = rawFrameOf(sample.get())) return std::move(*frame);
            break;
        }
        // No sample and no end of stream means the wait timed out, so a retry is not made.
        if (!gst_app_sink_is_eos(sink)) break;
        // The end of the video: play it again from the start.
        if (!gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0)) {
            break;
        }
    }
    throw CaptureError(CaptureError::Kind::failed, "the replay of " + source_.string() + " stopped decoding");
}

void ReplayCamera::wake() {
    {
        std::lock_guard guard(wakeLock_);
        // Changed under the lock so that a waiter between checking the flag and falling asleep
        // cannot miss the signal.
        woken_ = true;
    }
    wakeSignal_.notify_all();
}

void ReplayCamera::stopStreaming() {
    if (!streaming_) return;
    streaming_ = false;
    // Paused rather than shut down, so the decoder stays ready and the source remains open for
    // another start.
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
}

}  // namespace kestrovan
