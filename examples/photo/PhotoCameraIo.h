#pragma once
// A virtual V4L2 camera whose frames are drawn when they are read.

#include "KestrovanLive/platform/camera/V4l2Io.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrovan::photo {

/// One capture node behind the `V4l2Io` seam, as a built-in front webcam would present it:
/// a fixed size and frame rate, 32-bit BGRA frames, read I/O (read(2) returns one whole
/// frame). The node's descriptor is a timer that becomes readable at the frame rate; a read
/// draws the frame for that moment through the frame source, into the reader's buffer. A
/// reader that comes late gets one frame for the moment it reads and the frames it missed
/// are skipped, as a driver drops frames nobody takes: the source never falls behind the
/// clock, however slow the machine. Any other node path does not exist.
///
/// Thread-safe. The frame source is called on the reading thread (the capture thread), one
/// call at a time.
class PhotoCameraIo final : public V4l2Io {
public:
    /// Draws the frame of `time` into `pixels`: width x height pixels of blue, green, red
    /// and alpha bytes, rows `stride` bytes apart.
    using FrameSource =
        std::function<void(std::chrono::steady_clock::time_point time, std::uint8_t* pixels, std::size_t stride)>;

    PhotoCameraIo(std::string node, int width, int height, double frameRate, FrameSource source);
    ~PhotoCameraIo() override;

    PhotoCameraIo(const PhotoCameraIo&) = delete;
    PhotoCameraIo& operator=(const PhotoCameraIo&) = delete;

    /// The node's path.
    const std::string& node() const noexcept { return node_; }
    /// Frames drawn, and frames skipped because nobody read them in time.
    std::uint64_t framesDrawn() const;
    std::uint64_t framesSkipped() const;

    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    ssize_t read(int fd, void* buffer, std::size_t length) override;
    std::vector<std::string> deviceNodes() override;

private:
    bool isOpen(int fd) const;
    int handle(unsigned long request, void* argument) const;

    const std::string node_;
    const int width_;
    const int height_;
    const double frameRate_;
    const FrameSource source_;

    mutable std::mutex lock_;
    std::map<int, bool> open_;  // the node's descriptors (timers)
    std::uint64_t drawn_ = 0;
    std::uint64_t skipped_ = 0;
    std::mutex drawLock_;  // one frame drawn at a time
};

}  // namespace kestrovan::photo
