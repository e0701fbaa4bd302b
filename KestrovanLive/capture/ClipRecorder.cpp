#include "KestrovanLive/capture/ClipRecorder.h"

#include "KestrovanLive/capture/ClipFile.h"
#include "KestrovanLive/capture/ClipWriter.h"
#include "KestrovanLive/platform/runtime/ExternalOperation.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

namespace kestrovan {
namespace {

using Bytes = std::optional<std::vector<std::uint8_t>>;

/// Slack for the clip-time comparisons, far below one tick of the time scale, so that a
/// frame exactly 0.1 s after the last one, or exactly at 5 s, is not lost to rounding.
constexpr double kTolerance = 1e-6;
/// Longest wait for the muxer to complete the file.
constexpr std::chrono::milliseconds kFinishTimeout{10000};
/// Nominal duration of each frame: the shortest interval between written frames.
constexpr std::int64_t kFrameTicks = 60;
static_assert(kFrameTicks * 10 == ClipRecorder::timeScale, "one tick count per 0.1 s");

double steadySeconds() {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::shared_ptr<ClipRecorder> ClipRecorder::create(Options options) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error || folder.empty()) return nullptr;
    auto file = ClipFile::create(folder);
    if (!file) return nullptr;
    std::filesystem::path url = file->path();

    ClipWriter::Settings settings;
    settings.width = w;
    settings.height = h;
    settings.averageBitRate = averageBitRate;
    settings.timeScale = timeScale;
    settings.maxFrameRate = static_cast<int>(std::lround(1.0 / minInterval));
    settings.realTime = options.realTime;
    auto writer = ClipWriter::open(std::move(*file), settings);
    if (!writer) return nullptr;
    if (!options.clock) options.clock = steadySeconds;
    return std::make_shared<ClipRecorder>(Key(), std::move(url), std::move(writer), std::move(options));
}

std::shared_ptr<ClipRecorder> ClipRecorder::create() { return create(Options{}); }

ClipRecorder::ClipRecorder(Key, std::filesystem::path url, std::shared_ptr<ClipWriter> writer, Options options)
    : url_(std::move(url)), clock_(std::move(options.clock)), tap_(std::move(options.tap)), writer_(std::move(writer)) {}

ClipRecorder::~ClipRecorder() {
    if (writer_) writer_->cancel();
}

void ClipRecorder::append(const Bitmap& image) {
    std::lock_guard guard(lock_);
    if (!writer_) return;
    const double now = clock_();
    if (!std::isfinite(now)) return;
    if (!t0_) t0_ = now;
    const double t = now - *t0_;
    if (t > maxDuration + kTolerance) return;
    if (t - lastT_ < minInterval - kTolerance) return;

    auto frame = writer_->nextFrame();
    if (!frame) return;
    draw(image, frame->data(), frame->stride());
    const std::int64_t ticks = std::max<std::int64_t>(0, std::llround(t * timeScale));
    if (tap_) tap_(frame->data(), frame->stride(), ticks);
    if (!writer_->push(std::move(*frame), ticks, kFrameTicks)) return;
    lastT_ = t;
    recorded_ = t;
    ++frames_;
}

Task<std::optional<std::vector<std::uint8_t>>> ClipRecorder::finish() {
    std::shared_ptr<ClipWriter> writer;
    int written = 0;
    {
        std::lock_guard guard(lock_);
        writer = std::move(writer_);
        written = frames_;
    }
    if (!writer) co_return std::nullopt;  // already closed
    if (written == 0 || !writer->writing()) {
        writer->cancel();
        co_return std::nullopt;
    }
    // The waiting thread owns the writer from here on, so it completes and removes the file
    // even when this task is cancelled or the recorder is destroyed meanwhile. The starter,
    // which owns a capture, is a named local: GCC 12 duplicates a capturing lambda written
    // inside a co_await expression and destroys both copies if the frame dies at that wait.
    ExternalAwaiter<Bytes>::Starter start = [writer](Completion<Bytes> done) {
        try {
            std::thread([writer, done] { done.complete(writer->finish(kFinishTimeout)); }).detach();
        } catch (const std::system_error&) {
            writer->cancel();
            done.complete(std::nullopt);
        }
    };
    writer.reset();
    auto wait = externalOperation<Bytes>(std::move(start));
    Bytes bytes = co_await wait;
    co_return bytes;
}

void ClipRecorder::cancel() {
    std::shared_ptr<ClipWriter> writer;
    {
        std::lock_guard guard(lock_);
        writer = std::move(writer_);
    }
    if (writer) writer->cancel();
}

double ClipRecorder::recorded() const {
    std::lock_guard guard(lock_);
    return recorded_;
}

bool ClipRecorder::closed() const {
    std::lock_guard guard(lock_);
    return !writer_;
}

int ClipRecorder::frames() const {
    std::lock_guard guard(lock_);
    return frames_;
}

void ClipRecorder::draw(const Bitmap& image, std::uint8_t* frame, std::size_t stride) {
    // Inverse map from frame pixel centres to image coordinates: the image is scaled by
    // 1 / inv and its origin sits at (x0, y0), negative on the axis that overflows.
    const double width = image.width();
    const double height = image.height();
    const double inv = std::min(width / w, height / h);
    const double x0 = (w - width / inv) / 2.0;
    const double y0 = (h - height / inv) / 2.0;
    const cv::Matx23d toImage(inv, 0.0, (0.5 - x0) * inv - 0.5, 0.0, inv, (0.5 - y0) * inv - 0.5);

    // OpenCV reads the bitmap in place; it never writes through the source.
    const cv::Mat source(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.data()),
                         image.stride());
    cv::Mat target(h, w, CV_8UC4, frame, stride);
    cv::warpAffine(source, target, toImage, target.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
}

}  // namespace kestrovan
