#include "examples/photo/FaceRig.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace kestrovan::photo {

namespace {

// Depth of each landmark in millimetres towards the camera, outer eye corners at 0: the
// jaw line from the left of the picture round the chin, the brows, the nose bridge and
// base, the eyes (corners, then the lids bulging over the eyeball), the lips.
constexpr std::array<double, 68> kLandmarkDepthMm{
    -45, -42, -36, -28, -18, -8, 2, 8, 12, 8, 2, -8, -18, -28, -36, -42, -45,  // jaw 0-16
    -5, 5, 12, 16, 18, 18, 16, 12, 5, -5,                                      // brows 17-26
    22, 28, 35, 42, 16, 21, 24, 21, 16,                                        // nose 27-35
    0, 6, 8, 10, 8, 6,                                                         // eye 36-41
    10, 8, 6, 0, 6, 8,                                                         // eye 42-47
    10, 18, 22, 24, 22, 18, 10, 18, 21, 22, 21, 18,                            // outer lips 48-59
    12, 20, 22, 20, 12, 19, 20, 19,                                            // inner lips 60-67
};

constexpr double kNeckBehindMm = 85;       // the neck's pivot behind the eyes
constexpr double kNeckBelowEyes = 0.9;     // and below them, in eye distances
constexpr double kEyeDistanceMm = 63;
constexpr double kDegree = M_PI / 180;
constexpr double kLidsMeet = 0.8;        // where closed lids meet, from the upper lid to the lower
constexpr double kLowerLidBelow = 0.25;  // the lower lids' control points below the lids' edge
constexpr double kUpperLidAbove = 0.15;  // and the upper ones above it

cv::Point2d at(const FaceShape& shape, std::size_t i) { return {shape[i].x, shape[i].y}; }

cv::Point2d mean(const FaceShape& shape, std::size_t first, std::size_t last) {
    cv::Point2d sum;
    for (std::size_t i = first; i <= last; ++i) sum += at(shape, i);
    return sum / static_cast<double>(last - first + 1);
}

}  // namespace

FaceRig::FaceRig(const FaceShape& shape, cv::Size size, double focal) : focal_(focal) {
    const cv::Point2d leftEye = mean(shape, faceshape::leftEyeFirst, faceshape::leftEyeLast);
    const cv::Point2d rightEye = mean(shape, faceshape::rightEyeFirst, faceshape::rightEyeLast);
    eyeDistance_ = std::max(cv::norm(rightEye - leftEye), 1.0);
    eyes_ = (leftEye + rightEye) * 0.5;
    mm_ = eyeDistance_ / kEyeDistanceMm;
    const double e = eyeDistance_;
    const cv::Point2d across = (rightEye - leftEye) / e;  // along the eye line, to the right
    const cv::Point2d down(-across.y, across.x);          // towards the chin

    double minX = shape[0].x, maxX = minX, minY = shape[0].y, maxY = minY;
    for (const auto& p : shape) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    faceCentre_ = cv::Point2f(static_cast<float>((minX + maxX) / 2), static_cast<float>((minY + maxY) / 2));
    faceSide_ = std::max(maxX - minX, maxY - minY);
    pivot_ = {down.x * kNeckBelowEyes * e, down.y * kNeckBelowEyes * e, -kNeckBehindMm * mm_};

    // The lower lids' points sit a little below the lid's edge, so that a closing eye shows
    // the skin under it rather than the white of the eye (open, the warp is the same).
    FaceShape placed = shape;
    const std::pair<std::size_t, std::size_t> lids[] = {{37, 41}, {38, 40}, {43, 47}, {44, 46}};
    for (const auto& [upper, lower] : lids) {
        const double gap = cv::norm(at(shape, lower) - at(shape, upper));
        placed[lower].x += down.x * gap * kLowerLidBelow;
        placed[lower].y += down.y * gap * kLowerLidBelow;
        placed[upper].x -= down.x * gap * kUpperLidAbove;
        placed[upper].y -= down.y * gap * kUpperLidAbove;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) add(at(placed, i), kLandmarkDepthMm[i], Kind::head);
    // The forehead above the brows, and the crown above it.
    const std::pair<std::size_t, double> forehead[] = {{17, -20}, {19, 5}, {21, 12}, {22, 12}, {24, 5}, {26, -20}};
    for (const auto& [brow, depth] : forehead) add(at(shape, brow) - down * (0.5 * e), depth, Kind::head);
    const cv::Point2d browMiddle = (at(shape, 21) + at(shape, 22)) * 0.5;
    add(at(shape, 17) - down * (1.1 * e), -45, Kind::head);
    add(browMiddle - down * (1.25 * e), -20, Kind::head);
    add(at(shape, 26) - down * (1.1 * e), -45, Kind::head);
    // A ring round the head at the neck's depth: where the head's warp meets the background.
    const cv::Point2d ringCentre = eyes_ + down * (0.35 * e);
    constexpr int ringPoints = 16;
    for (int k = 0; k < ringPoints; ++k) {
        const double angle = 2 * M_PI * k / ringPoints;
        add(ringCentre + across * (1.8 * e * std::cos(angle)) + down * (2.6 * e * std::sin(angle)), -kNeckBehindMm,
            Kind::ring);
    }
    // A frame round the photograph and the ring, which stays where it is.
    cv::Rect2d bounds(0, 0, size.width, size.height);
    for (const Point& p : points_) bounds |= cv::Rect2d(p.rest.x, p.rest.y, 1, 1);
    bounds.x -= e;
    bounds.y -= e;
    bounds.width += 2 * e;
    bounds.height += 2 * e;
    constexpr int perSide = 4;
    for (int k = 0; k < perSide; ++k) {
        const double t = static_cast<double>(k) / perSide;
        add({bounds.x + t * bounds.width, bounds.y}, 0, Kind::frame);
        add({bounds.x + bounds.width, bounds.y + t * bounds.height}, 0, Kind::frame);
        add({bounds.x + (1 - t) * bounds.width, bounds.y + bounds.height}, 0, Kind::frame);
        add({bounds.x, bounds.y + (1 - t) * bounds.height}, 0, Kind::frame);
    }

    // Closed eyes: the upper lids come down four fifths of the way and the lower lids rise
    // to meet them, as in a blink.
    for (std::size_t i = 0; i < shape.size(); ++i) blink_[i] = smile_[i] = at(placed, i);
    for (const auto& [upper, lower] : lids) {
        blink_[upper] = blink_[lower] = at(shape, upper) + (at(shape, lower) - at(shape, upper)) * kLidsMeet;
    }
    // A full smile: the corners out by about a quarter of the mouth's width and up by a
    // tenth, the points beside them by half as much and the middle of the lips by a fifth.
    const double mouth = cv::norm(at(shape, 54) - at(shape, 48));
    const cv::Point2d leftCorner = -across * (0.24 * mouth) - down * (0.1 * mouth);
    const cv::Point2d rightCorner = across * (0.24 * mouth) - down * (0.1 * mouth);
    const auto move = [&](std::initializer_list<std::size_t> which, cv::Point2d by) {
        for (const std::size_t i : which) smile_[i] = at(shape, i) + by;
    };
    move({48, 60}, leftCorner);
    move({54, 64}, rightCorner);
    move({49, 59, 61, 67}, leftCorner * 0.5);
    move({53, 55, 63, 65}, rightCorner * 0.5);
    move({50, 58}, leftCorner * 0.2);
    move({52, 56}, rightCorner * 0.2);

    triangulate(bounds);
}

void FaceRig::add(cv::Point2d rest, double depthMm, Kind kind) {
    points_.push_back({rest, depthMm * mm_, kind});
    rest_.emplace_back(static_cast<float>(rest.x), static_cast<float>(rest.y));
}

void FaceRig::triangulate(const cv::Rect2d& bounds) {
    const cv::Rect outer(static_cast<int>(std::floor(bounds.x)) - 2, static_cast<int>(std::floor(bounds.y)) - 2,
                         static_cast<int>(std::ceil(bounds.width)) + 5, static_cast<int>(std::ceil(bounds.height)) + 5);
    cv::Subdiv2D subdiv(outer);
    std::map<std::pair<float, float>, int> index;  // the first point at each position
    for (std::size_t i = 0; i < rest_.size(); ++i) {
        if (index.emplace(std::pair(rest_[i].x, rest_[i].y), static_cast<int>(i)).second) subdiv.insert(rest_[i]);
    }
    std::vector<cv::Vec6f> found;
    subdiv.getTriangleList(found);
    for (const cv::Vec6f& t : found) {
        Triangle triangle{};
        bool ours = true;
        for (int k = 0; k < 3 && ours; ++k) {
            const auto it = index.find({t[2 * k], t[2 * k + 1]});
            ours = it != index.end();
            if (ours) triangle[static_cast<std::size_t>(k)] = it->second;
        }
        if (ours) triangles_.push_back(triangle);
    }
}

void FaceRig::place(const FacePose& pose, std::vector<cv::Point2f>& positions, std::vector<float>& depths) const {
    positions.resize(points_.size());
    depths.resize(points_.size());
    // In the camera's own picture: turning to the user's left moves the nose to the right
    // of the picture, and a clockwise tilt in the mirrored view is anticlockwise here.
    const double yaw = -pose.yaw * kDegree, pitch = pose.pitch * kDegree, roll = -pose.roll * kDegree;
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double closed = std::clamp(pose.eyesClosed, 0.0, 1.0);
    const double smile = std::clamp(pose.smile, 0.0, 1.0);
    const double f = focal_;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const Point& point = points_[i];
        if (point.kind == Kind::frame) {
            positions[i] = rest_[i];
            depths[i] = static_cast<float>(-10 * f);
            continue;
        }
        cv::Point2d p = point.rest;
        if (i < blink_.size()) p += (blink_[i] - point.rest) * closed + (smile_[i] - point.rest) * smile;
        // Back to 3D along the line of sight (the camera's axis through the eyes), relative
        // to the neck.
        const double z = point.depth;
        const double back = (f - z) / f;
        double x = (p.x - eyes_.x) * back - pivot_.x;
        double y = (p.y - eyes_.y) * back - pivot_.y;
        double d = z - pivot_.z;
        // Roll, then pitch, then yaw.
        const double rx = x * cr - y * sr, ry = x * sr + y * cr;
        x = rx;
        y = ry;
        const double py = y * cp - d * sp, pd = y * sp + d * cp;
        y = py;
        d = pd;
        const double yx = x * cy + d * sy, yd = -x * sy + d * cy;
        x = yx;
        d = yd;
        x += pivot_.x;
        y += pivot_.y;
        d += pivot_.z;
        const double ahead = f / std::max(f - d, 1.0);
        positions[i] = cv::Point2f(static_cast<float>(eyes_.x + x * ahead), static_cast<float>(eyes_.y + y * ahead));
        depths[i] = static_cast<float>(d);
    }
}

}  // namespace kestrovan::photo
