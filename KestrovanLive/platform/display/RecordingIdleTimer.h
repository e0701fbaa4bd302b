#pragma once
// An idle timer that remembers every setting, for tests.

#include "KestrovanLive/platform/display/IdleTimer.h"

#include <vector>

namespace kestrovan {

/// Starts as `initial`; every set is kept in order.
class RecordingIdleTimer final : public IdleTimer {
public:
    explicit RecordingIdleTimer(bool initial = false) : disabled_(initial) {}

    bool disabled() const override { return disabled_; }
    void setDisabled(bool disabled) override {
        disabled_ = disabled;
        history_.push_back(disabled);
    }

    /// Every value set, oldest first.
    const std::vector<bool>& history() const { return history_; }

private:
    bool disabled_;
    std::vector<bool> history_;
};

}  // namespace kestrovan
