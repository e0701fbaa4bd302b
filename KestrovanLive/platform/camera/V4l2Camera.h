#pragma once
// A V4L2 video capture device, streamed through memory-mapped buffers.

#include "KestrovanLive/platform/camera/CaptureDevice.h"
#include "KestrovanLive/platform/camera/V4l2Io.h"
#include "KestrovanLive/platform/files/UniqueFd.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct v4l2_capability;

namespace kestrovan {

/// One V4L2 capture node (a webcam's "/dev/videoN") behind the `V4l2Io` seam.
///
/// Opening checks that the node captures video (single-planar, streaming or read I/O) in
/// a format the converter reads, and claims it: a node another program streams from is
/// `busy`. A stream takes the format nearest the preferred size among those that reach
/// the frame rate (YUYV before MJPG before the rest at equal size), asks for the rate, and
/// runs on four memory-mapped buffers (read I/O for devices without streaming). Frames
/// flagged as damaged by the driver are skipped. A node that vanishes while streaming
/// (ENODEV, EIO, a poll error) throws `deviceLost`; the next `startStreaming` opens it
/// again.
class V4l2Camera final : public CaptureDevice {
public:
    static constexpr unsigned bufferCount = 4;

    /// The node at `path`, streamed at `frameRate`, turned upright by `rotation`. Touches
    /// nothing until opened.
    V4l2Camera(std::shared_ptr<V4l2Io> io, std::string path, double frameRate, FrameRotation rotation);
    ~V4l2Camera() override;

    /// Opens the node just long enough to check that it captures video in a format the
    /// converter reads; what it says about itself. Throws `CaptureError`.
    static CaptureDeviceInfo probe(const std::shared_ptr<V4l2Io>& io, const std::string& path);

    CaptureDeviceInfo info() const override;
    FrameRotation rotation() const override { return rotation_; }
    void open() override;
    void close() override;
    bool isOpen() const override;
    bool isContinuousAutoFocusSupported() const override;
    void setContinuousAutoFocus() override;
    bool isContinuousAutoExposureSupported() const override;
    void setContinuousAutoExposure() override;
    void startStreaming(FrameSize preferred) override;
    std::optional<RawFrame> nextFrame() override;
    void wake() override;
    void stopStreaming() override;

    /// The format of the current stream (fourcc, size), none when not streaming.
    struct StreamFormat {
        std::uint32_t fourcc = 0;
        int width = 0;
        int height = 0;
        friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
    };
    std::optional<StreamFormat> streamFormat() const;

private:
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };
    struct Choice {
        std::uint32_t fourcc = 0;
        int width = 0;
        int height = 0;
    };

    void openNode(bool claim);
    void closeNode() noexcept;
    int xioctl(unsigned long request, void* argument) const;
    std::vector<std::uint32_t> convertibleFormats() const;
    Choice chooseFormat(FrameSize preferred) const;
    double fastestRate(std::uint32_t fourcc, int width, int height, bool& known) const;
    void askFrameRate();
    void mapBuffers();
    void releaseBuffers() noexcept;
    void readInfo(const ::v4l2_capability& capability);
    std::optional<std::int32_t> exposureChoice() const;

    const std::shared_ptr<V4l2Io> io_;
    const std::string path_;
    const double frameRate_;
    const FrameRotation rotation_;
    UniqueFd wake_;

    // The owning thread's (see CaptureDevice).
    int fd_ = -1;
    bool readIo_ = false;
    bool streaming_ = false;
    std::vector<std::uint32_t> formats_;
    std::vector<Buffer> buffers_;
    std::uint32_t fourcc_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::size_t bytesPerLine_ = 0;
    std::size_t sizeImage_ = 0;
    std::uint64_t sequence_ = 0;

    /// Guards what other threads read: the description and the stream's format.
    mutable std::mutex infoLock_;
    CaptureDeviceInfo info_;
    std::optional<StreamFormat> streamFormat_;
};

}  // namespace kestrovan
