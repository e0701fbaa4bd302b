/*
 * Picks the title and hint keys for the current face and lighting, and looks the texts up only
 * when big() or hint() is called. Two guidances can therefore be compared by key and alert alone.
 */
#include "KestrovanLive/session/PositionGuidance.h"

#include "KestrovanLive/shared/Localization.h"

#include <cmath>

namespace kestrovan {

std::string PositionGuidance::big() const { return localized(bigKey); }

std::string PositionGuidance::hint() const { return localized(hintKey); }

namespace {

// The order sets the priority, and one problem is shown at a time: coverage 0.10 with cx 0.8 asks
// to move closer, not to centre.
PositionGuidance keysFor(const FaceState& face, LightingAnalyzer::Verdict lighting) {
    if (!face.present) return {"look_at_camera", "no_face_hint"};
    if (face.multi) return {"one_face", "one_face_hint"};
    if (face.coverage < 0.12f) return {"move_closer", "move_closer_hint"};
    if (face.coverage > 0.6f) return {"move_back", "move_back_hint"};
    if (std::fabs(face.cx - 0.5f) > 0.18f) return {"center_face", "center_face_hint"};
    if (std::fabs(face.yaw) > 14 || std::fabs(face.pitch) > 16) return {"face_forward", "face_forward_hint"};
    if (lighting != LightingAnalyzer::Verdict::ok) {
        // The defaults cover a verdict that has no key of its own.
        return {verdictTitleKey(lighting).value_or("hold_still"), verdictHintKey(lighting).value_or("keep_looking")};
    }
    return {"hold_still", "keep_looking"};
}

}  // namespace

PositionGuidance positionGuidance(const FaceState& face, LightingAnalyzer::Verdict lighting) {
    PositionGuidance guidance = keysFor(face, lighting);
    guidance.alert = face.multi;
    return guidance;
}

PositionGuidance faceLostGuidance() { return {"keep_in_view", "start_over", true}; }

}  // namespace kestrovan
