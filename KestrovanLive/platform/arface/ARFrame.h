#pragma once
// One frame of a face-tracking session.

#include "KestrovanLive/platform/arface/ARAnchor.h"
#include "KestrovanLive/platform/arface/ARCamera.h"
#include "KestrovanLive/platform/image/Bitmap.h"

#include <optional>
#include <vector>

namespace kestrovan {

/// What the session saw at one instant: the camera image, the camera, and the anchors.
struct ARFrame {
    /// The captured camera image as the sensor delivers it (landscape, not mirrored); none
    /// when the buffer could not be read.
    std::optional<Bitmap> capturedImage;
    ARCamera camera;
    /// Every anchor the session tracks, in the session's order.
    std::vector<AnyARAnchor> anchors;
};

}  // namespace kestrovan
