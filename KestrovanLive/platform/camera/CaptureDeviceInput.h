#pragma once
// A capture session's input: an opened camera.

#include "KestrovanLive/platform/camera/CaptureDevice.h"

#include <memory>

namespace kestrovan {

/// Holds `device` open for a capture session; closes it when destroyed.
class CaptureDeviceInput {
public:
    /// Opens `device`; throws `CaptureError` when it cannot be used (refused, busy,
    /// missing, not a camera the engine reads).
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device);
    ~CaptureDeviceInput();

    CaptureDeviceInput(const CaptureDeviceInput&) = delete;
    CaptureDeviceInput& operator=(const CaptureDeviceInput&) = delete;

    const std::shared_ptr<CaptureDevice>& device() const noexcept { return device_; }

private:
    std::shared_ptr<CaptureDevice> device_;
};

}  // namespace kestrovan
