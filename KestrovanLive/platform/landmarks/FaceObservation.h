#pragma once
// What face-landmark detection reports for one frame: one observation per face found.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <optional>
#include <vector>

namespace kestrovan {

/// A point in normalised coordinates: 0 to 1 across the rectangle it is normalised to,
/// origin at the lower left (y grows upwards). Landmark regions are normalised to their
/// face's bounding box (see FaceLandmarkRegions).
struct NormalizedPoint {
    float x = 0;
    float y = 0;
};

/// A rectangle in normalised image coordinates, origin at the lower left: (x, y) is its
/// lower-left corner.
struct NormalizedRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

/// The landmark regions the engine measures. A region that could not be placed is absent.
/// Points are normalised to the observation's bounding box ((0, 0) its lower-left corner,
/// (1, 1) its upper-right), so that a region's height over width and the lips' width over
/// the gap between the eye centres do not depend on the frame's size or aspect
/// (ShapeObservation.h says which landmarks the dlib detector gives and how).
struct FaceLandmarkRegions {
    std::optional<std::vector<NormalizedPoint>> leftEye;    ///< the subject's left eye
    std::optional<std::vector<NormalizedPoint>> rightEye;   ///< the subject's right eye
    std::optional<std::vector<NormalizedPoint>> outerLips;  ///< the outer contour of the lips
};

/// One detected face.
struct FaceObservation {
    NormalizedRect boundingBox;
    /// Head pose in radians. Yaw is negative when the user turns to their own left (towards
    /// the left of the mirrored picture); pitch is positive when the user looks up; roll is
    /// positive when the head tilts clockwise as the user sees it. Absent when not measured.
    std::optional<double> yaw;
    std::optional<double> pitch;
    std::optional<double> roll;
    /// Absent when the face was found but its landmarks were not.
    std::optional<FaceLandmarkRegions> landmarks;
};

/// Face and landmark detection on camera frames. One detector serves one camera queue; it
/// may keep state between frames (tracking near the last face) and is not shared between
/// threads.
class FaceLandmarkDetector {
public:
    virtual ~FaceLandmarkDetector() = default;
    /// The faces in `frame` (portrait, as the user sees themselves), or none when the
    /// detection failed (the engine then counts no faces).
    virtual std::optional<std::vector<FaceObservation>> detect(const Bitmap& frame) = 0;
    /// Forgets what was learned from earlier frames (after a camera restart).
    virtual void reset() {}
};

}  // namespace kestrovan
