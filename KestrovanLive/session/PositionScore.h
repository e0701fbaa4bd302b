#pragma once
// How well the face is placed for the capture, as one number for the capture screen.

#include "KestrovanLive/shared/FaceState.h"

namespace kestrovan {

/// 0 to 1: size x min(centre, pose), where size = (coverage - 0.12) / 0.3 clamped to 0..1,
/// centre = 1 - (min(|cx - 0.5| / 0.18, 1) + min(|cy - 0.5| / 0.2, 1)) / 2 and
/// pose = 1 - (min(|yaw| / 14, 1) + min(|pitch| / 16, 1)) / 2. 0 without exactly one face.
/// 32-bit arithmetic throughout.
float positionScoreOf(const FaceState& face);

}  // namespace kestrovan
