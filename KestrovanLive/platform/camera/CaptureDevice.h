#pragma once
// A camera the capture session streams from: a V4L2 device or a replay source.

#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/camera/RawFrame.h"

#include <mutex>
#include <optional>
#include <string>

namespace kestrovan {

/// Where a camera faces.
enum class CameraPosition { front, back, unspecified };

/// What a camera says about itself.
struct CaptureDeviceInfo {
    /// The device node, or the replay source's path.
    std::string uniqueID;
    /// The name the device gives (V4L2's card name), or the replay file's name.
    std::string localizedName;
    /// The model, as the device names it.
    std::string modelID;
    /// "BuiltInCamera" (a camera of the machine itself), "ExternalCamera" (on USB) or
    /// "ReplaySource".
    std::string deviceType;
    CameraPosition position = CameraPosition::unspecified;

    friend bool operator==(const CaptureDeviceInfo&, const CaptureDeviceInfo&) = default;
};

/// The width and height of a frame, in pixels.
struct FrameSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

/// A camera. A device input opens it; the capture session streams from it on its capture
/// thread; configuration (focus, exposure) needs the lock, granted while it is open. Every
/// operation but `wake` belongs to one thread at a time: the session's configuration queue,
/// or its capture thread while that runs. Failures throw `CaptureError`.
class CaptureDevice {
public:
    CaptureDevice() = default;
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;
    virtual ~CaptureDevice() = default;

    /// What the device says about itself (refreshed when it is opened).
    virtual CaptureDeviceInfo info() const = 0;
    /// How its picture is turned upright.
    virtual FrameRotation rotation() const = 0;

    /// Opens the device for capture: it must exist, capture video in a format the engine
    /// reads, and not be held by another program.
    virtual void open() = 0;
    /// Closes it (stopping a stream first). Harmless when closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    /// The configuration lock: granted while the device is open.
    bool lockForConfiguration();
    void unlockForConfiguration();

    /// Continuous automatic focus and exposure, where the device has them. Setting one that
    /// is not supported does nothing. Take the lock first.
    virtual bool isContinuousAutoFocusSupported() const = 0;
    virtual void setContinuousAutoFocus() = 0;
    virtual bool isContinuousAutoExposureSupported() const = 0;
    virtual void setContinuousAutoExposure() = 0;

    /// Starts a stream at the format nearest `preferred` (opening the device again when it
    /// was lost). A `busy` failure means another program streams from it.
    virtual void startStreaming(FrameSize preferred) = 0;
    /// The next frame, waiting for it; none once `wake` has been called (until the next
    /// `startStreaming`). Throws `deviceLost` when the device goes away.
    virtual std::optional<RawFrame> nextFrame() = 0;
    /// Makes a waiting or later `nextFrame` return none. Any thread.
    virtual void wake() = 0;
    /// Ends the stream. Harmless when not streaming.
    virtual void stopStreaming() = 0;

private:
    std::mutex lock_;
    bool locked_ = false;
};

}  // namespace kestrovan
