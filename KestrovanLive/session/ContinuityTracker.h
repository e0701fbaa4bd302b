#pragma once
// Watching that the face that passed the hold stays in view until the session is submitted.

#include "KestrovanLive/shared/FaceState.h"

#include <cstdint>
#include <string_view>

namespace kestrovan {

/// Follows one face from frame to frame once locked onto it. Unlocking has no operation:
/// the session sets `locked` to false and `lostFrames` to 0. Main thread.
class ContinuityTracker {
public:
    /// The verdict for one frame. `identityChanged` exists but no rule produces it.
    enum class Status { ok, lost, teleport, identityChanged, multi };

    /// Faceless frames in a row at which the face counts as lost.
    static constexpr int lostFrameLimit = 6;

    /// The tracker is watching a face.
    bool locked = false;
    /// Centre x of the last face seen, 0 to 1.
    float lastCx = 0.5f;
    /// Centre y of the last face seen, 0 to 1.
    float lastCy = 0.5f;
    /// Coverage of the last face seen, 0 to 1.
    float lastCov = 0.2f;
    /// Time of the last face seen, milliseconds since the Unix epoch.
    std::uint64_t lastT = 0;
    /// Frames without a face since the last face.
    int lostFrames = 0;

    /// Locks onto `face` seen at `t` (ms). The face is not tested.
    void lock(const FaceState& face, std::uint64_t t);

    /// The verdict for `face` seen at `t` (ms). Unlocked: `ok`. Several faces: `multi`.
    /// No face: `lost` from the sixth faceless frame in a row on, else `ok`. A face: with
    /// dt = t - lastT (at least 1 ms for the limit), `teleport` when the centre moved more
    /// than dt x 0.0018 clamped to 0.07..0.45, or when the coverage changed by more than
    /// 0.65 of max(lastCov, 0.05) within 400 ms; else `ok`. A present face is always
    /// remembered as the last one.
    Status update(const FaceState& face, std::uint64_t t);
};

/// The case name of a status: "ok", "lost", "teleport", "identityChanged", "multi".
std::string_view statusName(ContinuityTracker::Status status) noexcept;

}  // namespace kestrovan
