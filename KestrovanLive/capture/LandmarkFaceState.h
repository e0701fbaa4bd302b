#pragma once
// The landmark engine's measurement of the face: from detected observations to a smoothed
// `FaceState`.

#include "KestrovanLive/platform/landmarks/FaceObservation.h"
#include "KestrovanLive/shared/FaceState.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// The face of one frame before smoothing, and the pose text it gives.
struct LandmarkMeasurement {
    FaceState face;
    /// "raw(yaw pitch roll) norm(yaw pitch roll)" in whole degrees; none without a face.
    std::optional<std::string> poseDebug;
};

/// The face of one frame's observations: the no-face value for none; otherwise the one
/// with the largest box (the first of equal ones) gives the centre (y growing downwards),
/// the coverage (box area), the angles in degrees (a missing one is 0), and from its
/// landmarks the eye openness (0.28 when neither eye region can be measured, 1 without
/// landmarks) and the smile (0 without landmarks). `multi` when there is more than one.
LandmarkMeasurement rawFaceState(const std::vector<FaceObservation>& observations);

/// Height over width of a landmark region's points; none for a missing region, fewer than
/// 4 points or no width.
std::optional<float> eyeOpenRatio(const std::optional<std::vector<NormalizedPoint>>& region);

/// The outer lips' width over the distance between the eye centres (over 0.3 when the
/// eyes are missing or less than 0.01 apart); 0 when the lips have fewer than 4 points.
float smileRatio(const FaceLandmarkRegions& landmarks);

/// The delivered face: when both `raw` and the previous delivered face (`smoothed`) show a
/// face, centre and coverage move 0.55 and the angles 0.8 of the way from the previous
/// values to the raw ones, and presence, multi, smile and eye openness are the raw ones;
/// otherwise `raw` as it is. The result becomes `smoothed`.
FaceState smooth(const FaceState& raw, std::optional<FaceState>& smoothed);

}  // namespace kestrovan
