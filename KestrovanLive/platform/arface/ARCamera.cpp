#include "KestrovanLive/platform/arface/ARCamera.h"

#include <algorithm>

namespace kestrovan {

ViewportPoint ARCamera::projectPortrait(Float3 point, ViewportSize viewport) const noexcept {
    // World to camera space, then the pinhole onto the landscape sensor (u right, v down).
    const Float3 c = transform.inverse().transformPoint(point);
    const double depth = -static_cast<double>(c.z);
    const double u = intrinsics.cx + intrinsics.fx * c.x / depth;
    const double v = intrinsics.cy - intrinsics.fy * c.y / depth;

    // A quarter turn clockwise: the portrait image is imageHeight wide and imageWidth high.
    const double portraitWidth = imageHeight;
    const double portraitHeight = imageWidth;
    const double px = portraitWidth - v;
    const double py = u;

    // Aspect fill, centred.
    const double scale = std::max(viewport.width / portraitWidth, viewport.height / portraitHeight);
    const double offsetX = (viewport.width - portraitWidth * scale) * 0.5;
    const double offsetY = (viewport.height - portraitHeight * scale) * 0.5;
    return {px * scale + offsetX, py * scale + offsetY};
}

}  // namespace kestrovan
