#pragma once
// When the capture screen shows the guide tile large: for 1.7 s after each change of
// phase, direction or step during an action, counted from the latest change.

#include "KestrovanLive/session/LivenessController.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrovan {

/// The tile's state and its generation counter. Each change of the tile key starts a new
/// generation; the timer of an older generation finds a newer token and does nothing.
class GuideTileTimer {
public:
    /// How long the tile stays large after a change, seconds.
    static constexpr double largeSeconds = 1.7;

    /// What a change of the tile key did.
    struct Change {
        /// This change's token, for its timer.
        std::int64_t token = 0;
        /// Whether a timer was started (an action with a direction); without one the tile
        /// went small at once.
        bool timed = false;
    };

    /// The tile key changed: a new token; in an action with a direction the tile shows
    /// large for that direction, else it goes small.
    Change keyChanged(LivenessController::Phase phase, const std::optional<std::string>& dir);

    /// The timer of `token` ran out: the tile goes small only when no change came since;
    /// whether it did.
    bool expire(std::int64_t token);

    /// The direction the tile is large for; none while small.
    const std::optional<std::string>& tileFor() const noexcept { return tileFor_; }
    std::int64_t token() const noexcept { return token_; }

private:
    std::optional<std::string> tileFor_;
    std::int64_t token_ = 0;
};

}  // namespace kestrovan
