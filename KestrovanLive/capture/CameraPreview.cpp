#include "KestrovanLive/capture/CameraPreview.h"

#include <utility>

namespace kestrovan {

std::optional<Bitmap> CameraPreview::latestFrame() const {
    std::lock_guard guard(lock_);
    return latest_;
}

std::uint64_t CameraPreview::frameCount() const {
    std::lock_guard guard(lock_);
    return count_;
}

void CameraPreview::setOnFrame(FrameArrived onFrame) {
    FrameArrived previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(onFrame_, std::move(onFrame));
    }
    // The old callback is released outside the lock: its captures may do anything.
}

void CameraPreview::present(const Bitmap& frame) {
    FrameArrived onFrame;
    {
        std::lock_guard guard(lock_);
        latest_ = frame;
        ++count_;
        onFrame = onFrame_;
    }
    if (onFrame) onFrame();
}

}  // namespace kestrovan
