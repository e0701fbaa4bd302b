#pragma once
// The landmarks of a photograph lifted onto a generic 3D head, and the triangles the
// photograph is warped over.

#include "KestrovanLive/platform/landmarks/FaceShape.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstddef>
#include <vector>

namespace kestrovan::photo {

/// How a head looks at one moment. Angles in degrees, signed as the user sees themselves in
/// the mirrored picture (the landmark engine's convention): yaw negative when the user turns
/// to their own left, pitch positive when they look up, roll positive when the head tilts
/// clockwise.
struct FacePose {
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
    /// 0 open eyes, 1 the upper lids on the lower ones.
    double eyesClosed = 0;
    /// 0 none, 1 a broad smile (the mouth corners out and up: the lips as dlib finds them a
    /// third wider against the eyes).
    double smile = 0;
};

/// The control points of the warp, in pixels of the photograph (as the camera took it, not
/// mirrored): the 68 landmarks, points on the forehead and the crown, a ring around the head
/// and a frame around everything. Each has a depth from a generic adult head (outer eye
/// corners at 0, the nose tip 42 mm towards the camera, the cheeks' outline behind), scaled
/// by the photograph's eye distance (63 mm). Posing turns the head points about the neck
/// (85 mm behind the eyes, below them) and projects them through a pinhole of the given focal
/// length; the ring sits at the neck's depth, so it barely moves, and the frame stays put:
/// the head moves against a still background.
///
/// The triangles are a Delaunay triangulation of the rest positions, fixed once.
class FaceRig {
public:
    using Triangle = std::array<int, 3>;

    /// `shape` in pixels of a photograph of `size`; `focal` is the camera's focal length in
    /// the same pixels.
    FaceRig(const FaceShape& shape, cv::Size size, double focal);

    /// Rest positions of the control points; the first 68 are the landmarks.
    const std::vector<cv::Point2f>& rest() const noexcept { return rest_; }
    const std::vector<Triangle>& triangles() const noexcept { return triangles_; }
    /// The landmarks' bounding square, as the landmark engine measures a face: its centre and side.
    cv::Point2f faceCentre() const noexcept { return faceCentre_; }
    double faceSide() const noexcept { return faceSide_; }
    /// Distance between the eye centres, in pixels.
    double eyeDistance() const noexcept { return eyeDistance_; }

    /// Where every control point is for `pose` (pixels of the photograph, the head in its
    /// place), and how near the camera it is then (larger is nearer), for drawing order.
    void place(const FacePose& pose, std::vector<cv::Point2f>& positions, std::vector<float>& depths) const;

private:
    enum class Kind { head, ring, frame };
    struct Point {
        cv::Point2d rest;
        double depth = 0;  // pixels towards the camera
        Kind kind = Kind::head;
    };

    void add(cv::Point2d rest, double depthMm, Kind kind);
    void triangulate(const cv::Rect2d& bounds);

    std::vector<Point> points_;
    std::vector<cv::Point2f> rest_;
    std::vector<Triangle> triangles_;
    cv::Point2f faceCentre_;
    double faceSide_ = 0;
    double eyeDistance_ = 0;
    double mm_ = 0;  // pixels per millimetre
    double focal_ = 0;
    cv::Point2d eyes_;        // midway between the eye centres
    cv::Point3d pivot_;       // relative to eyes_, z towards the camera
    std::array<cv::Point2d, 68> blink_{};  // where each landmark goes with closed eyes
    std::array<cv::Point2d, 68> smile_{};  // and with a full smile
};

}  // namespace kestrovan::photo
