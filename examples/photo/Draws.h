#pragma once
// Random draws of the animated-photo camera's actors.

#include "KestrovanLive/platform/random/RandomSource.h"

#include <chrono>
#include <cstdint>

namespace kestrovan::photo {

/// A uniform real number in [low, high) from the top 53 bits of one word.
inline double uniformBetween(RandomSource& random, double low, double high) {
    return low + (high - low) * static_cast<double>(random.next64() >> 11) * 0x1.0p-53;
}

/// A uniform duration in whole milliseconds from `low` to `high`.
inline std::chrono::milliseconds millisecondsBetween(RandomSource& random, int low, int high) {
    return std::chrono::milliseconds(low + static_cast<int>(random.uniformIndex(static_cast<std::uint64_t>(high - low + 1))));
}

}  // namespace kestrovan::photo
