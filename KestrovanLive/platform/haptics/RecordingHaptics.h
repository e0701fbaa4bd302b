#pragma once
// Haptic feedback that remembers every cue, for tests.

#include "KestrovanLive/platform/haptics/HapticFeedback.h"

#include <cstddef>
#include <variant>
#include <vector>

namespace kestrovan {

/// Records the cues in the order they were given.
class RecordingHaptics final : public HapticFeedback {
public:
    /// One cue: an impact or a notification.
    using Cue = std::variant<ImpactStyle, NotificationKind>;

    void impactOccurred(ImpactStyle style) override { cues_.emplace_back(style); }
    void notificationOccurred(NotificationKind kind) override { cues_.emplace_back(kind); }

    /// Every cue so far, oldest first.
    const std::vector<Cue>& cues() const { return cues_; }
    /// Impacts of `style` so far.
    std::size_t impacts(ImpactStyle style) const;
    /// Notifications of `kind` so far.
    std::size_t notifications(NotificationKind kind) const;

private:
    std::vector<Cue> cues_;
};

}  // namespace kestrovan
