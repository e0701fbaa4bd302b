#include "KestrovanLive/platform/landmarks/HeadPoseSolver.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kestrovan {
namespace {

struct ModelPoint {
    std::size_t landmark;
    double x, y, z;
};

// The generic face, in units of the distance between the eye centres: origin midway
// between the eyes, x towards the right of the picture, y up, z out of the face towards
// the camera.
//
// x and y are the mean layout of dlib's 68 landmarks over near-frontal faces of the
// allowed photographs (dlib's example faces other than those of its testing set, and
// scikit-image's astronaut), each face moved, turned and scaled so that its eye centres sit
// at (-0.5, 0) and (0.5, 0), and each counted also mirrored so that the model is exactly
// symmetric. "Near-frontal" was settled by iterating: start from faces judged frontal by
// eye, build the model, solve every face, keep those reading |yaw| < 12, |pitch| < 12 and
// |roll| < 10 degrees, rebuild; it settles after two rounds on 19 faces. A frontal face
// then reads close to 0 on every axis by construction, where the usual six-point generic
// face (nose tip, chin, eye and mouth corners in millimetres, focal length the image
// width) reads the astronaut pitched by -26 degrees: dlib's points sit where its
// annotators put them, not where a generic head has its anatomy.
//
// z, which sets how much an angle moves the points, is taken from adult head proportions
// (63 mm between the pupils): outer eye corners 0, inner corners 10 mm forward, nose root
// 22, tip 42, base 16 to 24, inner brow ends 18, outer ends -5. Scaling all depths by 0.85
// to 1.15 changed the mean reprojection error over all 44 faces of the photographs by
// under 2%, so the data agree with these proportions without pinning them down further.
//
// The pose is taken relative to the line of sight, so the calibration does not depend on
// where a face sat in its photograph, and the focal length hardly matters near the centre.
constexpr double mm = 1.0 / 63.0;
constexpr std::array<ModelPoint, 13> model{{
    {17, -0.9301, 0.1174, -5 * mm},  // outer end of the left brow
    {21, -0.1873, 0.2299, 18 * mm},  // inner end of the left brow
    {22, 0.1873, 0.2299, 18 * mm},   // inner end of the right brow
    {26, 0.9301, 0.1174, -5 * mm},   // outer end of the right brow
    {27, 0.0, 0.0376, 22 * mm},      // nose root
    {30, 0.0, -0.5513, 42 * mm},     // nose tip
    {31, -0.2331, -0.6902, 16 * mm}, // left wing of the nose
    {33, 0.0, -0.7633, 24 * mm},     // base of the nose
    {35, 0.2331, -0.6902, 16 * mm},  // right wing of the nose
    {36, -0.6885, -0.0085, 0.0},     // outer corner of the left eye
    {39, -0.3026, -0.0210, 10 * mm}, // inner corner of the left eye
    {42, 0.3026, -0.0210, 10 * mm},  // inner corner of the right eye
    {45, 0.6885, -0.0085, 0.0},      // outer corner of the right eye
}};

// The rotation that turns the optical axis onto `direction`.
cv::Matx33d towards(const cv::Vec3d& direction) {
    const cv::Vec3d axis = cv::Vec3d(0, 0, 1).cross(direction);
    const double sine = cv::norm(axis);
    if (sine < 1e-12) return cv::Matx33d::eye();
    const double angle = std::atan2(sine, direction[2]);
    cv::Matx33d rotation;
    cv::Rodrigues(axis * (angle / sine), rotation);
    return rotation;
}

}  // namespace

HeadPoseSolver::HeadPoseSolver(Options options) : options_(options) {}

std::optional<HeadPose> HeadPoseSolver::solve(const FaceShape& shape, int frameWidth, int frameHeight) const {
    std::vector<cv::Point3d> objectPoints;
    std::vector<cv::Point2d> imagePoints;
    objectPoints.reserve(model.size());
    imagePoints.reserve(model.size());
    for (const auto& point : model) {
        objectPoints.emplace_back(point.x, point.y, point.z);
        imagePoints.emplace_back(shape[point.landmark].x, shape[point.landmark].y);
    }

    const double focal = options_.focalLength * std::max(frameWidth, frameHeight);
    const double centreX = frameWidth * 0.5;
    const double centreY = frameHeight * 0.5;
    const cv::Matx33d camera(focal, 0, centreX, 0, focal, centreY, 0, 0, 1);

    // Start from a frontal face at the eyes' position and distance: camera axes have y down
    // and z away from the camera, the model's y up and z towards it (a half turn about x).
    const ShapePoint left = shape[36], right = shape[45];
    const double eyeSpan = std::hypot(right.x - left.x, right.y - left.y) / (2 * 0.6885);
    if (!(eyeSpan > 0) || !(focal > 0)) return std::nullopt;
    const double depth = focal / eyeSpan;
    const double midX = (left.x + right.x) * 0.5;
    const double midY = (left.y + right.y) * 0.5;
    cv::Vec3d rvec(CV_PI, 0, 0);
    cv::Vec3d tvec((midX - centreX) * depth / focal, (midY - centreY) * depth / focal, depth);
    try {
        if (!cv::solvePnP(objectPoints, imagePoints, camera, cv::noArray(), rvec, tvec, true, cv::SOLVEPNP_ITERATIVE)) {
            return std::nullopt;
        }
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    if (!(tvec[2] > 0) || !std::isfinite(rvec[0]) || !std::isfinite(rvec[1]) || !std::isfinite(rvec[2])) {
        return std::nullopt;
    }

    cv::Matx33d rotation;
    cv::Rodrigues(rvec, rotation);
    // Relative to the line of sight, then in axes x right, y up, z towards the viewer.
    const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, -1);
    const cv::Matx33d head = flip * towards(cv::normalize(tvec)).t() * rotation;
    // head = Ry(yaw') Rx(phi) Rz(psi): the model's nose axis turned to (sin yaw', -sin phi, ...).
    HeadPose pose;
    pose.yaw = std::atan2(head(0, 2), head(2, 2));
    pose.pitch = std::asin(std::clamp(head(1, 2), -1.0, 1.0));
    pose.roll = -std::atan2(head(1, 0), head(1, 1));
    return pose;
}

}  // namespace kestrovan
