/*
 * Keeps the configuration lock as a flag under a mutex, so a second request fails at once instead
 * of waiting.
 */
#include "KestrovanLive/platform/camera/CaptureDevice.h"

namespace kestrovan {

bool CaptureDevice::lockForConfiguration() {
    if (!isOpen()) return false;
    std::lock_guard guard(lock_);
    if (locked_) return false;
    locked_ = true;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard guard(lock_);
    locked_ = false;
}

}  // namespace kestrovan
