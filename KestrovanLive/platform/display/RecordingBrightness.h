#pragma once
// A screen brightness that remembers every value set, for tests.

#include "KestrovanLive/platform/display/ScreenBrightness.h"

#include <vector>

namespace kestrovan {

/// Starts at `initial`; every set is kept in order.
class RecordingBrightness final : public ScreenBrightness {
public:
    explicit RecordingBrightness(double initial = 1.0) : value_(initial) {}

    double brightness() const override { return value_; }
    void setBrightness(double value) override {
        value_ = clampBrightness(value);
        history_.push_back(value_);
    }

    /// Every value set, oldest first.
    const std::vector<double>& history() const { return history_; }

private:
    double value_;
    std::vector<double> history_;
};

}  // namespace kestrovan
