#pragma once
// The texts that guide the user into position, and the texts shown when the face is lost.

#include "KestrovanLive/capture/LightingAnalyzer.h"
#include "KestrovanLive/shared/FaceState.h"

#include <chrono>
#include <string>
#include <string_view>

namespace kestrovan {

/// The text keys of the big title and the hint line, and the alert styling.
struct PositionGuidance {
    std::string_view bigKey;
    std::string_view hintKey;
    bool alert = false;

    /// The title through the text lookup.
    std::string big() const;
    /// The hint through the text lookup.
    std::string hint() const;

    friend bool operator==(const PositionGuidance&, const PositionGuidance&) = default;
};

/// The first rule that holds for `face` and the camera's lighting verdict: no face
/// ("look_at_camera" / "no_face_hint"); several faces ("one_face" / "one_face_hint");
/// coverage below 0.12 ("move_closer" / "move_closer_hint") or above 0.6 ("move_back" /
/// "move_back_hint"); |cx - 0.5| above 0.18 ("center_face" / "center_face_hint"); |yaw|
/// above 14 or |pitch| above 16 degrees ("face_forward" / "face_forward_hint"); lighting
/// not ok (the verdict's title and hint keys); otherwise "hold_still" / "keep_looking".
/// The vertical offset has no rule of its own. `alert` is the face's `multi` flag.
PositionGuidance positionGuidance(const FaceState& face, LightingAnalyzer::Verdict lighting);

/// The face-lost feedback: "keep_in_view" / "start_over" with alert styling (the wrong
/// indicator is cleared), shown for `faceLostPause` before positioning starts again.
PositionGuidance faceLostGuidance();

/// How long the face-lost feedback stays before positioning starts again.
inline constexpr std::chrono::milliseconds faceLostPause{400};

}  // namespace kestrovan
