#pragma once
// Internal: the GStreamer pipeline that encodes a clip into its temporary MP4 file.

#include "KestrovanLive/capture/ClipFile.h"
#include "KestrovanLive/platform/gstreamer/GstHandle.h"
#include "KestrovanLive/platform/image/I420.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovan {

/// Encodes I420 frames (BT.601) into an H.264 MP4 file through
/// appsrc -> openh264enc -> h264parse -> mp4mux -> fdsink; the encoder takes the frames
/// as they come, with no converter in between.
///
/// The pipeline writes through the file's descriptor (seeking back to complete the
/// container) and `finish` reads the clip back through it, so the file needs no name and
/// its path, when it has one, cannot be swapped underneath. The file is removed by
/// `finish`, `cancel` or the destructor, whichever comes first. Not thread-safe: the owner
/// serialises every call.
class ClipWriter {
    struct Key {
        explicit Key() = default;
    };

public:
    /// What the pipeline produces.
    struct Settings {
        int width = 0;                 ///< frame width in pixels
        int height = 0;                ///< frame height in pixels
        unsigned averageBitRate = 0;   ///< bits per second
        unsigned timeScale = 0;        ///< units per second of the track's times
        int maxFrameRate = 0;          ///< frames per second at most, for the encoder's budget
        bool realTime = true;          ///< drop frames the encoder cannot take at once
    };

    /// A pooled frame buffer, mapped for writing until it is pushed or dropped.
    class Frame {
    public:
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
        Frame(Frame&& other) noexcept;
        Frame& operator=(Frame&&) = delete;
        ~Frame();

        /// The buffer's Y, U and V planes.
        const I420Planes& planes() const noexcept { return planes_; }

    private:
        friend class ClipWriter;
        Frame(GstBufferPtr buffer, const GstMapInfo& map, const GstVideoInfo& layout) noexcept;
        /// Unmaps the memory and hands the buffer over.
        GstBufferPtr release() noexcept;

        GstBufferPtr buffer_;
        GstMapInfo map_{};
        bool mapped_ = false;
        I420Planes planes_;
    };

    /// Starts a pipeline writing into `file`, which it takes over; none when an element is
    /// missing or the pipeline does not start (the file is then removed).
    static std::shared_ptr<ClipWriter> open(ClipFile file, const Settings& settings);

    /// Takes over `file` (only `open` can call this).
    ClipWriter(Key, ClipFile file, const Settings& settings);
    ClipWriter(const ClipWriter&) = delete;
    ClipWriter& operator=(const ClipWriter&) = delete;
    /// Stops the pipeline and removes the file if it is still there.
    ~ClipWriter();

    /// Whether the pipeline is running without an error so far.
    bool writing();

    /// A free frame buffer; none when the writer is not writing or, in real time, the
    /// encoder has not taken the frames already queued (or the pool is exhausted).
    std::optional<Frame> nextFrame();

    /// Queues `frame` at `ticks` / time scale seconds, lasting `durationTicks`; whether the
    /// pipeline took it.
    bool push(Frame frame, std::int64_t ticks, std::int64_t durationTicks);

    /// Ends the stream, waits up to `timeout` for the muxer to complete the file, reads it
    /// and removes it. None when the file is not completed (an error, a time-out) or cannot
    /// be read. Blocks the calling thread.
    std::optional<std::vector<std::uint8_t>> finish(std::chrono::milliseconds timeout);

    /// Stops writing and removes the file.
    void cancel() noexcept;

private:
    bool build();
    bool start();
    void stop() noexcept;
    std::optional<std::vector<std::uint8_t>> readFile() const;

    ClipFile file_;
    Settings settings_;
    GstVideoInfo layout_{};  // the I420 frames' size, planes and strides
    std::size_t frameBytes_ = 0;
    bool failed_ = false;
    bool stopped_ = false;
    GstObjectPtr<GstElement> pipeline_;
    GstObjectPtr<GstAppSrc> source_;
    GstObjectPtr<GstBus> bus_;
    GstObjectPtr<GstBufferPool> pool_;
};

}  // namespace kestrovan
