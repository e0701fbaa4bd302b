/*
 * Counts recorded cues by comparing variants, where the alternative must match too, so a light
 * impact does not equal a success notification.
 */
#include "KestrovanLive/platform/haptics/RecordingHaptics.h"

#include <algorithm>

namespace kestrovan {

std::size_t RecordingHaptics::impacts(ImpactStyle style) const {
    return static_cast<std::size_t>(std::count(cues_.begin(), cues_.end(), Cue(style)));
}

std::size_t RecordingHaptics::notifications(NotificationKind kind) const {
    return static_cast<std::size_t>(std::count(cues_.begin(), cues_.end(), Cue(kind)));
}

}  // namespace kestrovan
