/*
 * Keeps the orientation and mirroring settings of one camera link and combines them with the
 * device's rotation and position, which are read once at construction. The settings share one
 * lock, so they can be changed while frames are being oriented.
 */
#include "KestrovanLive/platform/camera/VideoConnection.h"

namespace kestrovan {

VideoConnection::VideoConnection(const CaptureDevice& device)
    : rotation_(device.rotation()), frontCamera_(device.info().position == CameraPosition::front) {}

VideoOrientation VideoConnection::videoOrientation() const {
    std::lock_guard guard(lock_);
    return orientation_;
}

void VideoConnection::setVideoOrientation(VideoOrientation orientation) {
    std::lock_guard guard(lock_);
    orientation_ = orientation;
}

bool VideoConnection::automaticallyAdjustsVideoMirroring() const {
    std::lock_guard guard(lock_);
    return automaticMirroring_;
}

void VideoConnection::setAutomaticallyAdjustsVideoMirroring(bool automatic) {
    std::lock_guard guard(lock_);
    automaticMirroring_ = automatic;
}

bool VideoConnection::isVideoMirrored() const {
    std::lock_guard guard(lock_);
    return automaticMirroring_ ? frontCamera_ : mirrored_;
}

void VideoConnection::setVideoMirrored(bool mirrored) {
    std::lock_guard guard(lock_);
    mirrored_ = mirrored;
}

FrameOrientation VideoConnection::frameOrientation() const {
    std::lock_guard guard(lock_);
    // Reads the settings under a single lock, so a frame gets a consistent set. The mirroring rule
    // is repeated because isVideoMirrored would lock the same non-recursive mutex again.
    return {rotation_, orientation_ == VideoOrientation::portrait, automaticMirroring_ ? frontCamera_ : mirrored_};
}

}  // namespace kestrovan
