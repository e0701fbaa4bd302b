#pragma once
// Which frame the guide shows when no driver chooses it: the whole animation in a loop.

#include <cstddef>
#include <cstdint>

namespace kestrovan {

/// The frame `elapsedSeconds` after the loop's start at `speed` times the animation's
/// `fps`: truncated toward zero, then taken modulo `frameCount` (so a time before the start
/// gives a negative number, which drawing clamps to frame 0). 0 for an empty animation or
/// a time that is not finite.
std::int64_t loopFrameNumber(double elapsedSeconds, double fps, double speed, std::size_t frameCount);

}  // namespace kestrovan
