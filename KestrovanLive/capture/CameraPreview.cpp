/*
 * Carries frames from a producer to a UI and layout sizes the other way, with one mutex over all
 * the shared state. The notifying methods update that state and copy the callback under the lock,
 * then call the copy after unlocking, so a callback may use the preview without deadlock.
 */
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
        // The copy stays callable if setOnFrame swaps the callback meanwhile, so the old one may
        // still run after that call returns.
        onFrame = onFrame_;
    }
    if (onFrame) onFrame();
}

CameraPreview::Size CameraPreview::size() const {
    std::lock_guard guard(lock_);
    return size_;
}

void CameraPreview::layout(Size size) {
    LaidOut onLayout;
    {
        std::lock_guard guard(lock_);
        size_ = size;
        onLayout = onLayout_;
    }
    if (onLayout) onLayout(size);
}

void CameraPreview::setOnLayout(LaidOut onLayout) {
    LaidOut previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(onLayout_, std::move(onLayout));
    }
}

}  // namespace kestrovan
