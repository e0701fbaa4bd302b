/*
 * Reduces a frame's detected faces to one set of position, pose, eye and smile values, then damps
 * the jitter between frames. The raw measurement picks the largest box and reads the ratios from
 * its landmarks; smoothing then blends it with the face delivered before. That previous face
 * belongs to the caller, so frames must be smoothed in order and with the same optional each time.
 */
#include "KestrovanLive/capture/LandmarkFaceState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestrovan {

namespace {

/// Radians to degrees, with the engine's constant for pi.
float degrees(const std::optional<double>& radians) {
    // The scripted observations multiply by this same constant, so an angle survives the round
    // trip within rounding.
    return static_cast<float>(radians.value_or(0.0)) * 180.0f / 3.1415925f;
}

// Divides by the number of points, so the list must not be empty; smileRatio checks this before
// calling.
float meanX(const std::vector<NormalizedPoint>& points) {
    float sum = 0;
    for (const NormalizedPoint& p : points) sum += p.x;
    return sum / static_cast<float>(points.size());
}

}  // namespace

std::optional<float> eyeOpenRatio(const std::optional<std::vector<NormalizedPoint>>& region) {
    if (!region || region->size() < 4) return std::nullopt;
    // The extremes start at the opposite ends of the float range, so the first point replaces
    // both.
    float minX = std::numeric_limits<float>::max();
    float maxX = std::numeric_limits<float>::lowest();
    float minY = minX;
    float maxY = maxX;
    for (const NormalizedPoint& p : *region) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const float w = maxX - minX;
    // Written as a negated comparison so that a NaN width is rejected along with a zero one. A
    // region 0.08 wide and 0.02 high gives 0.25.
    if (!(w > 0)) return std::nullopt;
    return (maxY - minY) / w;
}

float smileRatio(const FaceLandmarkRegions& landmarks) {
    if (!landmarks.outerLips || landmarks.outerLips->size() < 4) return 0;
    const auto [left, right] = std::minmax_element(landmarks.outerLips->begin(), landmarks.outerLips->end(),
                                                   [](const NormalizedPoint& a, const NormalizedPoint& b) { return a.x < b.x; });
    const float lipsWidth = right->x - left->x;
    std::optional<float> eyeGap;
    if (landmarks.leftEye && landmarks.rightEye && !landmarks.leftEye->empty() && !landmarks.rightEye->empty()) {
        // The absolute value makes the gap independent of which eye lies further left in the
        // image.
        eyeGap = std::fabs(meanX(*landmarks.rightEye) - meanX(*landmarks.leftEye));
    }
    // The lower bound keeps nearly coinciding eyes from blowing up the ratio. Lips 0.12 wide give
    // 0.75 with an eye gap of 0.16, and 0.4 with the fixed divisor.
    if (eyeGap && *eyeGap > 0.01f) return lipsWidth / *eyeGap;
    return lipsWidth / 0.3f;
}

LandmarkMeasurement rawFaceState(const std::vector<FaceObservation>& observations) {
    LandmarkMeasurement measured;
    if (observations.empty()) return measured;

    const FaceObservation* best = &observations.front();
    for (const FaceObservation& o : observations) {
        if (o.boundingBox.width * o.boundingBox.height > best->boundingBox.width * best->boundingBox.height) best = &o;
    }
    const NormalizedRect& box = best->boundingBox;
    FaceState& face = measured.face;
    face.present = true;
    face.multi = observations.size() > 1;
    face.cx = box.x + box.width / 2;
    // Boxes have their origin at the lower left, while cy grows downwards. A box at y 0.5 with
    // height 0.2 has its centre at 0.6, which becomes 0.4.
    face.cy = 1 - (box.y + box.height / 2);
    face.coverage = box.width * box.height;
    // These two values stand when the observation has no landmarks, because the early return below
    // skips their measurement.
    face.smile = 0;
    face.eyeOpen = 1;
    face.yaw = degrees(best->yaw);
    face.pitch = degrees(best->pitch);
    face.roll = degrees(best->roll);

    char text[128];
    std::snprintf(text, sizeof text, "raw(%.0f %.0f %.0f) norm(%.0f %.0f %.0f)", face.yaw, face.pitch, face.roll,
                  face.yaw, face.pitch, face.roll);
    measured.poseDebug = text;

    if (!best->landmarks) return measured;
    const auto l = eyeOpenRatio(best->landmarks->leftEye);
    const auto r = eyeOpenRatio(best->landmarks->rightEye);
    // Two measured eyes are averaged (0.2 and 0.3 give 0.25); a single measured eye counts alone.
    face.eyeOpen = l && r ? (*l + *r) * 0.5f : l ? *l : r ? *r : 0.28f;
    face.smile = smileRatio(*best->landmarks);
    return measured;
}

FaceState smooth(const FaceState& raw, std::optional<FaceState>& smoothed) {
    FaceState result = raw;
    if (raw.present && smoothed && smoothed->present) {
        // A reference into smoothed, so smoothed must not be overwritten until the blending below
        // is done.
        const FaceState& previous = *smoothed;
        // With gain 0.55 a centre going from 0.40 to 0.60 lands on 0.51; with gain 0.8 a yaw going
        // from 10 to 20 lands on 18.
        const auto towards = [](float from, float to, float gain) { return from + gain * (to - from); };
        result.cx = towards(previous.cx, raw.cx, 0.55f);
        result.cy = towards(previous.cy, raw.cy, 0.55f);
        result.coverage = towards(previous.coverage, raw.coverage, 0.55f);
        result.yaw = towards(previous.yaw, raw.yaw, 0.8f);
        result.pitch = towards(previous.pitch, raw.pitch, 0.8f);
        result.roll = towards(previous.roll, raw.roll, 0.8f);
    }
    // Stored even when no face is present, so a face that returns after a gap starts from its raw
    // values instead of sliding in from the old position.
    smoothed = result;
    return result;
}

}  // namespace kestrovan
