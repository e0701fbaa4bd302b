#pragma once
// The capture session's output of converted frames to a delegate on its queue.

#include "KestrovanLive/platform/camera/RawFrame.h"
#include "KestrovanLive/platform/camera/VideoConnection.h"
#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/runtime/SerialExecutor.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrovan {

/// One frame as the output hands it over.
struct VideoSample {
    /// The frame in BGRA, oriented as the connection said; none when the device's frame
    /// could not be converted (a damaged JPEG, a short buffer).
    std::optional<Bitmap> pixelBuffer;
    /// The device's frame counter.
    std::uint64_t sequence = 0;
    /// When the frame left the device.
    std::chrono::steady_clock::time_point captured;
};

/// Receives the output's frames, on the queue given with it.
class SampleBufferDelegate {
public:
    virtual ~SampleBufferDelegate() = default;
    virtual void captureOutput(const VideoSample& sample) = 0;
};

/// Hands frames to a delegate on its queue, in BGRA. Late frames are always discarded:
/// while the delegate's queue has not taken the last frame offered, a newer one replaces
/// it (counted in `droppedFrames`), so frames never pile up; conversion happens on the
/// queue, only for frames that are delivered. Thread-safe.
class VideoDataOutput {
public:
    /// The only pixel format the output delivers.
    enum class PixelFormat { bgra };

    VideoDataOutput();
    VideoDataOutput(const VideoDataOutput&) = delete;
    VideoDataOutput& operator=(const VideoDataOutput&) = delete;

    void setPixelFormat(PixelFormat format) { format_ = format; }
    PixelFormat pixelFormat() const { return format_; }

    /// Where frames go: `delegate`, held weakly, called on `queue`. Frames offered while
    /// either is missing are dropped.
    void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate, std::shared_ptr<SerialExecutor> queue);

    /// The link to the session's camera; none while the output is not in a session with an
    /// input.
    std::shared_ptr<VideoConnection> connection() const;

    /// Frames replaced before their delegate took them.
    std::uint64_t droppedFrames() const;

    // The capture session's side.

    /// Sets or clears the connection.
    void setConnection(std::shared_ptr<VideoConnection> connection);
    /// A new frame from the device (the session's capture thread).
    void offer(RawFrame frame);

private:
    struct Mailbox;
    static void deliver(const std::shared_ptr<Mailbox>& mailbox);

    PixelFormat format_ = PixelFormat::bgra;
    std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace kestrovan
