/*
 * Scores face placement; size multiplies the weaker of centring and pose, so one cannot make up
 * for the other.
 */
#include "KestrovanLive/session/PositionScore.h"

#include <algorithm>
#include <cmath>

namespace kestrovan {

float positionScoreOf(const FaceState& face) {
    if (!face.present || face.multi) return 0;
    const float size = std::clamp((face.coverage - 0.12f) / 0.3f, 0.0f, 1.0f);
    const float centre =
        1 - (std::min(std::fabs(face.cx - 0.5f) / 0.18f, 1.0f) + std::min(std::fabs(face.cy - 0.5f) / 0.2f, 1.0f)) / 2;
    const float pose = 1 - (std::min(std::fabs(face.yaw) / 14, 1.0f) + std::min(std::fabs(face.pitch) / 16, 1.0f)) / 2;
    // Coverage 0.27, centred, yaw 7, pitch 0: 0.5 x min(1, 0.75) = 0.375.
    return std::clamp(size * std::min(centre, pose), 0.0f, 1.0f);
}

}  // namespace kestrovan
