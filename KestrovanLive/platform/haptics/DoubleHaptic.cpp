/*
 * Plays the first impact directly and leaves the second to the loop, so the caller does not wait
 * out the gap.
 */
#include "KestrovanLive/platform/haptics/DoubleHaptic.h"

namespace kestrovan {

void doubleHaptic(const std::shared_ptr<HapticFeedback>& haptics, MainLoop& loop) {
    if (!haptics) return;
    haptics->impactOccurred(ImpactStyle::heavy);
    loop.postDelayed(doubleHapticGap, [haptics] { haptics->impactOccurred(ImpactStyle::heavy); });
}

}  // namespace kestrovan
