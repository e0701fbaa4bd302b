#pragma once
// What the landmark tests share: one loaded model per test program, and the measures the
// camera engine takes of an observation's regions.

#include "KestrovanLive/platform/landmarks/FaceObservation.h"
#include "KestrovanLive/platform/landmarks/LandmarkModel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace landmarktest {

/// The default model, shared with the detectors the tests make, kept for the rest of the
/// program.
inline const std::shared_ptr<const kestrovan::LandmarkModel>& model() {
    static const auto loaded = kestrovan::LandmarkModel::shared();
    return loaded;
}

inline double degrees(const std::optional<double>& radians) { return radians.value_or(NAN) * 180.0 / M_PI; }

/// Height over width of a region's points, as the engine measures eye openness.
inline double extentRatio(const std::vector<kestrovan::NormalizedPoint>& points) {
    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const auto& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return (maxY - minY) / (maxX - minX);
}

inline double eyeOpen(const kestrovan::FaceObservation& o) {
    return (extentRatio(*o.landmarks->leftEye) + extentRatio(*o.landmarks->rightEye)) * 0.5;
}

/// Lips width over the gap between the eye centres, as the engine measures a smile.
inline double smile(const kestrovan::FaceObservation& o) {
    const auto& lips = *o.landmarks->outerLips;
    const auto [lo, hi] = std::minmax_element(lips.begin(), lips.end(), [](auto a, auto b) { return a.x < b.x; });
    const auto meanX = [](const std::vector<kestrovan::NormalizedPoint>& points) {
        double sum = 0;
        for (const auto& p : points) sum += p.x;
        return sum / static_cast<double>(points.size());
    };
    return (hi->x - lo->x) / std::abs(meanX(*o.landmarks->rightEye) - meanX(*o.landmarks->leftEye));
}

/// Centre of the observation's box in frame fractions, y downwards.
struct Centre {
    double x, y;
};
inline Centre centre(const kestrovan::FaceObservation& o) {
    return {o.boundingBox.x + o.boundingBox.width * 0.5, 1.0 - (o.boundingBox.y + o.boundingBox.height * 0.5)};
}

/// The observation whose box centre is nearest (x, y) (frame fractions, y down); none when
/// there is none within `radius`.
inline std::optional<kestrovan::FaceObservation> nearest(const std::vector<kestrovan::FaceObservation>& all,
                                                         double x, double y, double radius = 0.1) {
    std::optional<kestrovan::FaceObservation> best;
    double bestDistance = radius;
    for (const auto& o : all) {
        const auto c = centre(o);
        const double d = std::hypot(c.x - x, c.y - y);
        if (d < bestDistance) {
            bestDistance = d;
            best = o;
        }
    }
    return best;
}

}  // namespace landmarktest
