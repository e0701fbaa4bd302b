/*
 * Ties a camera's open state to an object's lifetime; if `open` throws, the destructor does not
 * run.
 */
#include "KestrovanLive/platform/camera/CaptureDeviceInput.h"

#include <utility>

namespace kestrovan {

CaptureDeviceInput::CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {
    device_->open();
}

CaptureDeviceInput::~CaptureDeviceInput() { device_->close(); }

}  // namespace kestrovan
