#pragma once
// The link between a capture session's camera and one output: how frames are oriented.

#include "KestrovanLive/platform/camera/CaptureDevice.h"
#include "KestrovanLive/platform/camera/FrameConverter.h"

#include <mutex>

namespace kestrovan {

/// How frames are laid out.
enum class VideoOrientation {
    /// Upright, at least as high as 3:4: a wider picture is cut to its centred 3:4 part.
    portrait,
    /// Upright, as wide as the camera gives it.
    landscape,
};

/// Made by the capture session when it links a device to an output; the output orients
/// every frame as the connection says at that moment. Frames are first turned upright by
/// the device's rotation. Automatic mirroring (on at first) mirrors front cameras only;
/// with it off, `setVideoMirrored` decides. Thread-safe.
class VideoConnection {
public:
    explicit VideoConnection(const CaptureDevice& device);

    bool isVideoOrientationSupported() const { return true; }
    VideoOrientation videoOrientation() const;
    void setVideoOrientation(VideoOrientation orientation);

    bool isVideoMirroringSupported() const { return true; }
    bool automaticallyAdjustsVideoMirroring() const;
    void setAutomaticallyAdjustsVideoMirroring(bool automatic);
    /// Whether frames are mirrored now.
    bool isVideoMirrored() const;
    /// Mirrors or not; applies while automatic mirroring is off.
    void setVideoMirrored(bool mirrored);

    /// What the output does to each frame.
    FrameOrientation frameOrientation() const;

private:
    mutable std::mutex lock_;
    const FrameRotation rotation_;
    const bool frontCamera_;
    VideoOrientation orientation_ = VideoOrientation::landscape;
    bool automaticMirroring_ = true;
    bool mirrored_ = false;
};

}  // namespace kestrovan
