#include "KestrovanLive/capture/FaceObservationScript.h"

#include <algorithm>
#include <cmath>

namespace kestrovan {

namespace {

/// Degrees to radians with the constant the engine divides by, so that angles come back.
double radians(float degrees) { return static_cast<double>(degrees) * 3.1415925 / 180.0; }

std::vector<NormalizedPoint> around(float cx, float cy, const std::vector<NormalizedPoint>& offsets) {
    std::vector<NormalizedPoint> points;
    points.reserve(offsets.size());
    for (const NormalizedPoint& p : offsets) points.push_back({cx + p.x, cy + p.y});
    return points;
}

}  // namespace

FaceObservation observationShowing(const FaceState& face) {
    const float side = std::sqrt(std::max(face.coverage, 0.0f));
    const float midY = 1.0f - face.cy;  // the box's origin is at the lower left

    FaceObservation observation;
    observation.boundingBox = {face.cx - side / 2, midY - side / 2, side, side};
    observation.yaw = radians(face.yaw);
    observation.pitch = radians(face.pitch);
    observation.roll = radians(face.roll);

    // Eyes 0.4 box widths apart, each 0.2 wide and eyeOpen times as high as wide.
    const float gap = 0.4f * side;
    const float eyeW = 0.2f * side;
    const float eyeH = face.eyeOpen * eyeW;
    const std::vector<NormalizedPoint> eye{{-eyeW / 2, 0},       {-eyeW / 4, eyeH / 2}, {eyeW / 4, eyeH / 2},
                                           {eyeW / 2, 0},        {eyeW / 4, -eyeH / 2}, {-eyeW / 4, -eyeH / 2}};
    const float eyeY = midY + 0.15f * side;
    // Lips as wide as the smile times the eye gap (times 0.3 when the eyes are too close).
    const float lipsW = face.smile * (gap > 0.01f ? gap : 0.3f);
    const float lipsH = 0.05f * side;
    const std::vector<NormalizedPoint> lips{{-lipsW / 2, 0}, {0, lipsH / 2}, {lipsW / 2, 0}, {0, -lipsH / 2}};

    FaceLandmarkRegions regions;
    regions.leftEye = around(face.cx - gap / 2, eyeY, eye);
    regions.rightEye = around(face.cx + gap / 2, eyeY, eye);
    regions.outerLips = around(face.cx, midY - 0.25f * side, lips);
    observation.landmarks = std::move(regions);
    return observation;
}

std::vector<FaceObservation> observationsShowing(const FaceState& face) {
    if (!face.present) return {};
    std::vector<FaceObservation> observations{observationShowing(face)};
    if (face.multi) {
        FaceState other = face;
        other.coverage = face.coverage / 4;
        other.cx = face.cx < 0.5f ? 0.85f : 0.15f;
        observations.push_back(observationShowing(other));
    }
    return observations;
}

}  // namespace kestrovan
