#pragma once
// Haptic feedback: short impacts and notification cues of the device's vibration motor.

#include <memory>

namespace kestrovan {

/// Strength of an impact cue.
enum class ImpactStyle { light, medium, heavy };

/// Kind of a notification cue.
enum class NotificationKind { success, warning, error };

/// The device's haptic feedback. Implementations: `NoHaptics` (Linux machines have no
/// vibration motor) and, for tests, `RecordingHaptics`. Main thread.
class HapticFeedback {
public:
    HapticFeedback() = default;
    HapticFeedback(const HapticFeedback&) = delete;
    HapticFeedback& operator=(const HapticFeedback&) = delete;
    virtual ~HapticFeedback() = default;

    /// One impact of the given strength.
    virtual void impactOccurred(ImpactStyle style) = 0;
    /// One notification cue.
    virtual void notificationOccurred(NotificationKind kind) = 0;
};

/// Feedback that does nothing: the Linux backend.
class NoHaptics final : public HapticFeedback {
public:
    void impactOccurred(ImpactStyle) override {}
    void notificationOccurred(NotificationKind) override {}

    /// One shared instance for the process; it holds no state.
    static const std::shared_ptr<HapticFeedback>& shared();
};

}  // namespace kestrovan
