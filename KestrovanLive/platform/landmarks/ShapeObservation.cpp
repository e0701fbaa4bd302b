/*
 * Reduces a face's landmarks to a square box, the head pose and three levelled outlines. The box
 * comes first, from the landmarks as they lie in the picture, and its centre and side then serve
 * as pivot and unit for the outlines. Each outline is turned in picture coordinates, with rows
 * growing downwards, and flipped to a lower-left origin only when its points are stored.
 */
#include "KestrovanLive/platform/landmarks/ShapeObservation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrovan {
namespace {

// Both ends are included, hence the + 1 in the divisor: 36 to 41 averages six points. `last` must
// not be below `first`.
ShapePoint centreOf(const FaceShape& shape, std::size_t first, std::size_t last) {
    ShapePoint sum;
    for (std::size_t i = first; i <= last; ++i) {
        sum.x += shape[i].x;
        sum.y += shape[i].y;
    }
    const auto n = static_cast<double>(last - first + 1);
    return {sum.x / n, sum.y / n};
}

}  // namespace

FaceObservation observeShape(const FaceShape& shape, int frameWidth, int frameHeight,
                             const std::optional<HeadPose>& pose) {
    double minX = shape[0].x, maxX = shape[0].x, minY = shape[0].y, maxY = shape[0].y;
    for (const auto& p : shape) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double centreX = (minX + maxX) * 0.5;
    const double centreY = (minY + maxY) * 0.5;
    // At least one pixel, so that the divisions by `side` below hold even when all landmarks
    // coincide. An extent of 120 x 150 gives 150.
    const double side = std::max({maxX - minX, maxY - minY, 1.0});
    const double left = centreX - side * 0.5;
    const double bottom = centreY + side * 0.5;  // the lower edge, in picture rows

    const double w = frameWidth;
    const double h = frameHeight;
    FaceObservation observation;
    // The square has one side in pixels but is divided by the frame's width and height separately,
    // so its normalised width and height differ unless the frame is square. With `bottom` at row
    // 300 of 480, y is 1 - 300 / 480 = 0.375.
    observation.boundingBox = {
        .x = static_cast<float>(left / w),
        .y = static_cast<float>(1.0 - bottom / h),
        .width = static_cast<float>(side / w),
        .height = static_cast<float>(side / h),
    };
    // Without a pose the angles keep the defaults of FaceObservation.
    if (pose) {
        observation.yaw = pose->yaw;
        observation.pitch = pose->pitch;
        observation.roll = pose->roll;
    }

    // Upright: the face turned about the box centre so that the eye line is level, then each
    // region about its own centre so that the line between its corners is level.
    const ShapePoint leftEye = centreOf(shape, faceshape::leftEyeFirst, faceshape::leftEyeLast);
    const ShapePoint rightEye = centreOf(shape, faceshape::rightEyeFirst, faceshape::rightEyeLast);
    const double faceTilt = std::atan2(rightEye.y - leftEye.y, rightEye.x - leftEye.x);
    const auto region = [&](std::size_t first, std::size_t last, std::size_t cornerA, std::size_t cornerB) {
        const ShapePoint centre = centreOf(shape, first, last);
        const double tilt = std::atan2(shape[cornerB].y - shape[cornerA].y, shape[cornerB].x - shape[cornerA].x);
        // The region's centre goes where the face turn puts it; its points turn about it by
        // its own tilt (which includes the face's).
        const double cf = std::cos(faceTilt), sf = std::sin(faceTilt);
        // Turning by minus the tilt levels a line: for corners 30 apart in x and 40 in y, cr = 0.6
        // and sr = 0.8, which takes (30, 40) to (50, 0).
        const double cr = std::cos(tilt), sr = std::sin(tilt);
        const double cdx = centre.x - centreX, cdy = centre.y - centreY;
        const double placedX = centreX + cf * cdx + sf * cdy;
        const double placedY = centreY - sf * cdx + cf * cdy;
        std::vector<NormalizedPoint> points;
        points.reserve(last - first + 1);
        for (std::size_t i = first; i <= last; ++i) {
            const double dx = shape[i].x - centre.x;
            const double dy = shape[i].y - centre.y;
            // The offsets come from the unturned landmarks, so the full tilt is applied here;
            // adding the face's turn as well would count it twice.
            const double x = placedX + cr * dx + sr * dy;
            const double y = placedY - sr * dx + cr * dy;
            points.push_back({static_cast<float>((x - left) / side), static_cast<float>((bottom - y) / side)});
        }
        return points;
    };
    observation.landmarks = FaceLandmarkRegions{
        .leftEye = region(faceshape::leftEyeFirst, faceshape::leftEyeLast, 36, 39),
        .rightEye = region(faceshape::rightEyeFirst, faceshape::rightEyeLast, 42, 45),
        .outerLips = region(faceshape::outerLipsFirst, faceshape::outerLipsLast, 48, 54),
    };
    return observation;
}

}  // namespace kestrovan
