#pragma once
// The short video clip a session records after the hold and sends with the verification.

#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/runtime/SerialExecutor.h"
#include "KestrovanLive/platform/runtime/Task.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrovan {

class ClipWriter;

/// Records an H.264 MP4 clip of 360 x 480 pixels at 700 kbit/s on average into a temporary
/// file: at most 5 s long and at most ten frames per second, each frame timed by the media
/// clock at a time scale of 600. A camera engine appends every converted frame; the session
/// then either finishes the recorder, getting the file's bytes, or cancels it. Both remove
/// the file, and so does the destructor when neither was called.
///
/// The file has no name where the temporary folder's file system allows (O_TMPFILE), so a
/// host killed while it records leaves nothing behind. Elsewhere it is a named file in a
/// private folder of the temporary folder, and a later recorder removes the clips left
/// there by processes that died.
///
/// Thread-safe: `append` runs on a camera queue, `finish`, `cancel` and `recorded` on the
/// main thread; one lock guards the recorder's state.
class ClipRecorder {
public:
    /// Frame width in pixels.
    static constexpr int w = 360;
    /// Frame height in pixels.
    static constexpr int h = 480;
    /// Average bit rate of the video, bits per second.
    static constexpr unsigned averageBitRate = 700000;
    /// Units per second of the presentation times.
    static constexpr int timeScale = 600;
    /// Longest clip time that is still written, seconds.
    static constexpr double maxDuration = 5.0;
    /// Shortest clip time between two written frames, seconds.
    static constexpr double minInterval = 0.1;

    /// A monotonic clock in seconds.
    using MediaClock = std::function<double()>;

    /// Sees each written frame after it is drawn, before it is converted for the encoder:
    /// its pixels (BGRA, `w` x `h`, rows `stride` bytes apart) and its presentation time in
    /// units of `timeScale`. Called under the recorder's lock, so it must not call back into
    /// the recorder.
    using FrameTap = std::function<void(const std::uint8_t* pixels, std::size_t stride, std::int64_t ticks)>;

    /// How a recorder is made.
    struct Options {
        /// The media clock; empty means std::chrono::steady_clock.
        MediaClock clock;
        /// True: a frame the encoder cannot take at once is dropped, so the camera queue
        /// never waits. False: `append` waits for the encoder and drops nothing.
        bool realTime = true;
        /// Optional observer of written frames (tests, diagnostics).
        FrameTap tap;
        /// Where `finish` waits for the file to be completed (a blocking wait); empty: a
        /// queue of the process's own, joined at exit (a clip still waiting then is dropped
        /// and its file removed).
        std::shared_ptr<SerialExecutor> finisher;
    };

    /// A recorder writing into a new owner-only file of the temporary folder (TMPDIR, else
    /// /tmp): an unnamed one, else "kv-clips-<uid>/kv-clip-<UUID>.mp4" in it. None when the
    /// folder, the file or the pipeline cannot be made.
    static std::shared_ptr<ClipRecorder> create(Options options);
    /// `create` with the default options.
    static std::shared_ptr<ClipRecorder> create();

    ClipRecorder(const ClipRecorder&) = delete;
    ClipRecorder& operator=(const ClipRecorder&) = delete;
    /// Stops the recording and removes the file unless `finish` or `cancel` did.
    ~ClipRecorder();

    /// Writes `image` as the next frame, unless the recorder is closed, the clip time is
    /// past `maxDuration`, less than `minInterval` has passed since the last written frame
    /// or the encoder cannot take it. The first call starts the clip time.
    void append(const Bitmap& image);

    /// Closes the recorder, waits (off the loop thread) for the file to be completed and
    /// gives its bytes; none when it was already closed, no frame was written, writing
    /// failed or the file cannot be read. The file is removed in every case, also when the
    /// awaiting task is cancelled. Keep the recorder alive until the task has started.
    Task<std::optional<std::vector<std::uint8_t>>> finish();

    /// Closes the recorder and removes the file; nothing when it was already closed.
    void cancel();

    /// Clip time of the last written frame, seconds (0 before the first).
    double recorded() const;

    /// Whether `finish` or `cancel` was called: nothing more is written, and the file is
    /// gone or going (a finish removes it once the clip is read back).
    bool closed() const;

    /// Frames written so far.
    int frames() const;

    /// The temporary MP4 file's path (removed once the recorder is closed); empty when the
    /// file has no name.
    const std::filesystem::path& url() const noexcept { return url_; }

    /// `image` drawn aspect-fill into a `w` x `h` frame: scaled by max(w / width, h / height)
    /// and centred, so that it covers the frame and overflows equally on both sides of one
    /// axis. That is the image's centred cut with the frame's aspect ratio (edges rounded
    /// outwards to whole pixels), area-averaged down to the frame (on the calling thread) or
    /// enlarged bilinearly. None when memory runs out.
    static std::optional<Bitmap> draw(const Bitmap& image);

private:
    struct Key {
        explicit Key() = default;
    };

public:
    /// Use `create`.
    ClipRecorder(Key, std::filesystem::path url, std::shared_ptr<ClipWriter> writer, Options options);

private:
    const std::filesystem::path url_;
    MediaClock clock_;
    FrameTap tap_;
    const std::shared_ptr<SerialExecutor> finisher_;

    mutable std::mutex lock_;
    std::shared_ptr<ClipWriter> writer_;  // null once closed (finished or cancelled)
    std::optional<double> t0_;            // media-clock time of the first append
    double lastT_ = -1.0;
    int frames_ = 0;
    double recorded_ = 0.0;
};

}  // namespace kestrovan
