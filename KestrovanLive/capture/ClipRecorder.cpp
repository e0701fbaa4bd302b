#include "KestrovanLive/capture/ClipRecorder.h"

#include "KestrovanLive/capture/ClipFile.h"
#include "KestrovanLive/capture/ClipWriter.h"
#include "KestrovanLive/platform/image/AreaShrink.h"
#include "KestrovanLive/platform/image/BoxShrink.h"
#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/I420.h"
#include "KestrovanLive/platform/runtime/ExternalOperation.h"
#include "KestrovanLive/platform/runtime/SerialQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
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

/// The finishing queue of recorders that were given none (made on first use; throws
/// std::system_error when its thread cannot start).
SerialExecutor& processFinisher() {
    static SerialQueue queue("kestrovan.clip");
    return queue;
}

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
    : url_(std::move(url)),
      clock_(std::move(options.clock)),
      tap_(std::move(options.tap)),
      finisher_(std::move(options.finisher)),
      writer_(std::move(writer)) {}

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
    const std::optional<Bitmap> drawn = draw(image);
    if (!drawn) return;
    const std::int64_t ticks = std::max<std::int64_t>(0, std::llround(t * timeScale));
    if (tap_) tap_(drawn->data(), drawn->stride(), ticks);
    convertToI420(*drawn, frame->planes());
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
    // The finishing job owns the writer from here on, so it completes and removes the file
    // even when this task is cancelled or the recorder is destroyed meanwhile; a job dropped
    // unrun removes it with the writer. The starter, which owns a capture, is a named local:
    // GCC 12 duplicates a capturing lambda written inside a co_await expression and destroys
    // both copies if the frame dies at that wait.
    ExternalAwaiter<Bytes>::Starter start = [writer, finisher = finisher_](Completion<Bytes> done) {
        try {
            SerialExecutor& queue = finisher ? *finisher : processFinisher();
            queue.post([writer, done] { done.complete(writer->finish(kFinishTimeout)); });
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

std::optional<Bitmap> ClipRecorder::draw(const Bitmap& image) {
    // Aspect fill shows exactly the centred cut that has the frame's aspect ratio.
    Bitmap cut = image;
    if (const auto rect = aspectCrop(image.width(), image.height(), w, h)) {
        if (auto piece = image.cropped(rect->x, rect->y, rect->width, rect->height)) cut = *piece;
    }
    if (cut.width() == w && cut.height() == h) return cut;
    // A full-HD portrait frame's cut is three times the frame: whole 3 x 3 boxes, the same means.
    if (const int factor = boxFactor(cut, w, h)) return boxShrink(cut, factor);
    if (cut.width() >= w && cut.height() >= h) return areaShrink(cut, w, h, ShrinkThreads::caller);
    return linearResize(cut, w, h, ShrinkThreads::caller);
}

}  // namespace kestrovan
