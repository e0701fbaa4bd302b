/*
 * Tests one frame's face measurement against fixed framing and pose limits, and turns angles, eye
 * openness or smile into progress towards a challenge action.
 */
#include "KestrovanLive/shared/FaceState.h"

#include <cmath>

namespace kestrovan {

bool FaceState::inOval() const {
    if (!present || multi) return false;
    // Written as a negated in-range test so that a NaN measurement fails too.
    if (!(coverage >= 0.12f && coverage <= 0.6f)) return false;
    if (!(std::fabs(cx - 0.5f) < 0.18f)) return false;
    if (!(std::fabs(cy - 0.5f) < 0.2f)) return false;
    if (!(std::fabs(yaw) < 14.0f)) return false;
    return std::fabs(pitch) < 16.0f;
}

bool FaceState::inOvalLoose() const {
    if (!present || multi) return false;
    if (!(coverage >= 0.1f && coverage <= 0.7f)) return false;
    if (!(std::fabs(cx - 0.5f) < 0.28f)) return false;
    return std::fabs(cy - 0.5f) < 0.3f;
}

float FaceState::actionProgress(std::string_view action) const {
    // Left is negative yaw: -9 gives 9 / 18 = 0.5, and a turn to the right stays at 0.
    if (action == "turn_left") return yaw <= 0 ? -yaw / 18.0f : 0.0f;
    if (action == "turn_right") return yaw >= 0 ? yaw / 18.0f : 0.0f;
    if (action == "look_up") return pitch >= 0 ? pitch * 0.0625f : 0.0f;
    if (action == "look_down") return pitch <= 0 ? -pitch * 0.0625f : 0.0f;
    if (action == "blink") {
        // An openness of 0.4 gives 0.15 / 0.3 = 0.5; above 0.55 the quotient turns negative and is
        // raised to 0.
        const float closed = (0.55f - eyeOpen) / 0.3f;
        return closed < 0 ? 0.0f : closed;
    }
    if (action == "smile") return smile / 0.55f;
    return 0;
}

bool FaceState::isWrong(std::string_view action) const {
    if (action == "turn_left") return yaw > 5.0f;
    if (action == "turn_right") return yaw < -5.0f;
    return false;
}

}  // namespace kestrovan
