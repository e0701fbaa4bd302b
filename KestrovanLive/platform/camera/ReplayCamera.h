#pragma once
// A replay source that stands in for a camera: still images or a video file, looped.

#include "KestrovanLive/platform/camera/CaptureDevice.h"
#include "KestrovanLive/platform/gstreamer/GstHandle.h"
#include "KestrovanLive/platform/image/Bitmap.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrovan {

/// Plays a still image, a folder of still images (in name order) or a video file as a
/// camera's frames, looped without end at a set frame rate, in BGRA. Files are decoded
/// through GStreamer (decodebin): whatever its installed plugins read. Images are decoded
/// when the source is opened and kept; a video is decoded as it plays and sought back to
/// its start at its end. A still image is known by its file name extension (see
/// `CameraSettings::replayPath`); any other file is taken for a video.
///
/// Frames leave the source at the frame rate; a consumer that falls behind gets the next
/// frame when it asks, and the pace starts again from there rather than catching up.
class ReplayCamera final : public CaptureDevice {
public:
    /// Most pixels of decoded still images kept at once (512 MiB of BGRA).
    static constexpr std::size_t maxStillPixels = std::size_t{1} << 27;

    ReplayCamera(std::filesystem::path source, double frameRate, FrameRotation rotation);
    ~ReplayCamera() override;

    /// Whether the file name's extension is one of a still image.
    static bool isStillImage(const std::filesystem::path& file);
    /// Decodes the first picture of a file into BGRA; none when it cannot be read.
    static std::optional<Bitmap> decodeImageFile(const std::filesystem::path& file);

    CaptureDeviceInfo info() const override;
    FrameRotation rotation() const override { return rotation_; }
    /// Decodes the images, or starts the video's decoder: `missing` when the path does not
    /// exist or a folder holds no image, `unsupported` when nothing in it can be decoded.
    void open() override;
    void close() override;
    bool isOpen() const override;
    bool isContinuousAutoFocusSupported() const override { return false; }
    void setContinuousAutoFocus() override {}
    bool isContinuousAutoExposureSupported() const override { return false; }
    void setContinuousAutoExposure() override {}
    /// Starts the pace; the source keeps its own size.
    void startStreaming(FrameSize preferred) override;
    std::optional<RawFrame> nextFrame() override;
    void wake() override;
    void stopStreaming() override;

private:
    void openStills(const std::vector<std::filesystem::path>& files);
    void openVideo();
    RawFrame pullVideoFrame();
    void closeVideo() noexcept;

    const std::filesystem::path source_;
    const std::chrono::steady_clock::duration interval_;
    const FrameRotation rotation_;

    bool open_ = false;
    bool streaming_ = false;
    std::vector<Bitmap> stills_;
    std::size_t nextStill_ = 0;
    GstObjectPtr<GstElement> pipeline_;
    GstObjectPtr<GstElement> sink_;
    std::uint64_t sequence_ = 0;
    std::chrono::steady_clock::time_point due_;

    std::mutex wakeLock_;
    std::condition_variable wakeSignal_;
    bool woken_ = false;
};

}  // namespace kestrovan
