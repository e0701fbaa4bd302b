/*
 * Creates the do-nothing feedback on first use and returns the same pointer from then on.
 */
#include "KestrovanLive/platform/haptics/HapticFeedback.h"

namespace kestrovan {

const std::shared_ptr<HapticFeedback>& NoHaptics::shared() {
    static const std::shared_ptr<HapticFeedback> instance = std::make_shared<NoHaptics>();
    return instance;
}

}  // namespace kestrovan
