#pragma once
// The run code with which one attempt of a challenge action ends.

#include <cstdint>

namespace kestrovan {

/// Why the action runner stopped. The numeric values are the codes the session reports.
enum class ActionOutcome : std::uint8_t {
    passed = 0,          ///< the action was performed
    multipleFaces = 1,   ///< more than one face in the frame
    timedOut = 2,        ///< the deadline passed
    continuityLost = 3,  ///< the continuity tracker reported a break
    phoneMoved = 4,      ///< the phone moved hard, or softly for too long
};

}  // namespace kestrovan
