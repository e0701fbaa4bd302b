/*
 * Judges frame by frame whether a locked face is still plausibly the same one, by comparing its
 * centre and coverage with the last face stored. lock sets the reference, and update tests against
 * it and then replaces it.
 */
#include "KestrovanLive/session/ContinuityTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrovan {

void ContinuityTracker::lock(const FaceState& face, std::uint64_t t) {
    locked = true;
    lastCx = face.cx;
    lastCy = face.cy;
    lastCov = face.coverage;
    lastT = t;
    lostFrames = 0;
}

ContinuityTracker::Status ContinuityTracker::update(const FaceState& face, std::uint64_t t) {
    if (!locked) return Status::ok;
    // Several faces leave the stored face and lostFrames untouched.
    if (face.multi) return Status::multi;
    if (!face.present) {
        if (lostFrames < std::numeric_limits<int>::max()) ++lostFrames;
        return lostFrames >= lostFrameLimit ? Status::lost : Status::ok;
    }
    // lastT stands still during faceless frames, so a face that returns later is allowed a longer
    // move.
    lostFrames = 0;

    // Signed difference of two epoch times; a clock that went back gives a negative dt.
    const auto dt = static_cast<std::int64_t>(t - lastT);
    const std::int64_t step = std::max<std::int64_t>(dt, 1);
    // At 100 ms the limit is 0.18; below about 39 ms the floor 0.07 holds, and from 250 ms the cap
    // 0.45.
    const float limit = std::clamp(static_cast<float>(step) * 0.0018f, 0.07f, 0.45f);
    const float dx = face.cx - lastCx;
    const float dy = face.cy - lastCy;
    const float move = std::sqrt(dx * dx + dy * dy);
    // Coverage going from 0.2 to 0.34 gives 0.7, a teleport within 400 ms; the 0.05 floor avoids
    // dividing by zero.
    const float jump = std::fabs(face.coverage - lastCov) / std::max(lastCov, 0.05f);

    Status status = Status::ok;
    if (move > limit) {
        status = Status::teleport;
    } else if (jump > 0.65f && dt < 400) {
        status = Status::teleport;
    }

    lastCx = face.cx;
    lastCy = face.cy;
    lastCov = face.coverage;
    lastT = t;
    return status;
}

std::string_view statusName(ContinuityTracker::Status status) noexcept {
    switch (status) {
        case ContinuityTracker::Status::ok: return "ok";
        case ContinuityTracker::Status::lost: return "lost";
        case ContinuityTracker::Status::teleport: return "teleport";
        case ContinuityTracker::Status::identityChanged: return "identityChanged";
        case ContinuityTracker::Status::multi: return "multi";
    }
    return "ok";
}

}  // namespace kestrovan
