#pragma once
// The camera of one tracking frame: where it is, and how it images the world.

#include "KestrovanLive/platform/arface/Float4x4.h"

namespace kestrovan {

/// A size in a view's units (points), as a view's bounds.
struct ViewportSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const ViewportSize&, const ViewportSize&) = default;
};

/// A point in a viewport: origin at the top left, y growing downwards.
struct ViewportPoint {
    double x = 0;
    double y = 0;
};

/// A pinhole model of the sensor, in pixels of the captured (landscape) image: focal
/// lengths and the principal point, origin at the image's top left, y downwards.
struct CameraIntrinsics {
    float fx = 0;
    float fy = 0;
    float cx = 0;
    float cy = 0;
};

/// The camera of a frame. In camera space x points right and y up in the sensor's own
/// landscape orientation, and the camera looks along -z.
struct ARCamera {
    /// Camera space to world space.
    Float4x4 transform;
    CameraIntrinsics intrinsics;
    /// Width and height of the captured image in pixels (landscape: width > height).
    int imageWidth = 0;
    int imageHeight = 0;

    /// Where the world point `point` appears in a portrait viewport of `viewport` size that
    /// shows the captured image turned upright (a quarter turn clockwise, no mirroring) and
    /// scaled to fill the viewport, centred, cutting what overflows. Points behind the
    /// camera are projected through it, as the pinhole's algebra gives.
    ViewportPoint projectPortrait(Float3 point, ViewportSize viewport) const noexcept;
};

}  // namespace kestrovan
