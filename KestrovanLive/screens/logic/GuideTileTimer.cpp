/*
 * Ties the large tile to the latest key change by a token that only that change's timer holds.
 */
#include "KestrovanLive/screens/logic/GuideTileTimer.h"

namespace kestrovan {

GuideTileTimer::Change GuideTileTimer::keyChanged(LivenessController::Phase phase,
                                                  const std::optional<std::string>& dir) {
    const std::int64_t token = ++token_;
    if (phase == LivenessController::Phase::action && dir) {
        tileFor_ = dir;
        return {token, true};
    }
    tileFor_.reset();
    return {token, false};
}

bool GuideTileTimer::expire(std::int64_t token) {
    // After changes 1 and 2, timer 1 gets false and leaves the second tile up.
    if (token != token_) return false;
    tileFor_.reset();
    return true;
}

}  // namespace kestrovan
