#pragma once
// The per-frame measurement of the face and the tests the session applies to it.

#include <string_view>

namespace kestrovan {

/// What a camera engine measured of the face in one frame. A default-built value is the
/// no-face value (`noFace()`); engines fill in the fields. All arithmetic is on 32-bit
/// floats.
struct FaceState {
    /// A face is tracked or detected.
    bool present = false;
    /// More than one face is in view.
    bool multi = false;
    /// Face centre x, fraction of the frame width (0 left, 1 right, mirrored as the user sees it).
    float cx = 0.5f;
    /// Face centre y, fraction of the frame height (0 top).
    float cy = 0.5f;
    /// Face size as a fraction of the frame.
    float coverage = 0;
    /// Head yaw in degrees.
    float yaw = 0;
    /// Head pitch in degrees (positive = looking up).
    float pitch = 0;
    /// Head roll in degrees.
    float roll = 0;
    /// Smile measure (engine-specific scale, 0 = none).
    float smile = 0;
    /// Eye openness (1 = open, towards 0 = closed).
    float eyeOpen = 1;

    /// No face: absent, centred, zero size and angles, eyes open.
    static FaceState noFace() { return {}; }

    /// One face, 0.12 <= coverage <= 0.6, centre within 0.18 (x) and 0.2 (y) of the middle,
    /// |yaw| < 14 and |pitch| < 16 degrees.
    bool inOval() const;
    /// One face, 0.1 <= coverage <= 0.7, centre within 0.28 (x) and 0.3 (y) of the middle;
    /// no angle is tested.
    bool inOvalLoose() const;
    /// Progress of a challenge action: 0 at rest, 1 at the target, not clamped above.
    /// "turn_left"/"turn_right" reach 1 at 18 degrees of yaw, "look_up"/"look_down" at 16
    /// degrees of pitch, "blink" at eyeOpen 0.25, "smile" at smile 0.55; other texts give 0.
    float actionProgress(std::string_view action) const;
    /// The head is turned the wrong way for a turn action (more than 5 degrees).
    bool isWrong(std::string_view action) const;
};

}  // namespace kestrovan
