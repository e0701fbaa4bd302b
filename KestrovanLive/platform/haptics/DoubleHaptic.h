#pragma once
// The double heavy impact that marks a wrong move, a failed attempt or a failed verdict.

#include "KestrovanLive/platform/haptics/HapticFeedback.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <chrono>
#include <memory>

namespace kestrovan {

/// Gap between the two impacts.
inline constexpr std::chrono::milliseconds doubleHapticGap{130};

/// One heavy impact now and a second one `doubleHapticGap` later, posted to `loop`. The
/// posted job keeps `haptics` alive until it has run. Main thread. A null `haptics` gives
/// no cue.
void doubleHaptic(const std::shared_ptr<HapticFeedback>& haptics, MainLoop& loop);

}  // namespace kestrovan
