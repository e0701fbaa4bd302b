#pragma once
// Observations that the landmark engine measures as a given face: what a scripted
// detector answers in tests and demos.

#include "KestrovanLive/platform/landmarks/FaceObservation.h"
#include "KestrovanLive/shared/FaceState.h"

#include <vector>

namespace kestrovan {

/// One observation that `rawFaceState` measures as `face` (within float rounding): its box
/// gives the centre and coverage, its angles the pose, its eye regions the eye openness
/// and its lips the smile. `present` and `multi` are not part of one observation.
FaceObservation observationShowing(const FaceState& face);

/// The observations of a frame that shows `face`: none without a face; with `multi` a
/// second, smaller face beside the first.
std::vector<FaceObservation> observationsShowing(const FaceState& face);

}  // namespace kestrovan
