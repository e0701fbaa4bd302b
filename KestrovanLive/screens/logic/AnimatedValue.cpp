/*
 * Presents a number as its target minus what the running changes still have to cover. Each
 * animated set adds a run, and valueAt sums the runs without altering them, so settled ones stay
 * stored until a later set removes them.
 */
#include "KestrovanLive/screens/logic/AnimatedValue.h"

#include <algorithm>

namespace kestrovan {

double Timing::progress(double elapsed) const noexcept {
    switch (kind) {
        case Kind::immediate: return 1;
        // A zero or negative duration counts as finished, which also avoids dividing by zero.
        case Kind::curve: return duration > 0 ? ease(curve, elapsed / duration) : 1;
        case Kind::spring: return spring.valueAt(elapsed);
    }
    return 1;
}

double Timing::length() const noexcept {
    switch (kind) {
        case Kind::immediate: return 0;
        case Kind::curve: return std::max(duration, 0.0);
        case Kind::spring: return spring.settlingTime();
    }
    return 0;
}

void AnimatedValue::set(double target, double now, Timing timing) {
    if (target == target_) return;
    std::erase_if(runs_, [now](const Run& run) { return now - run.start >= run.timing.length(); });
    // The step is measured from the old target, so this must come before target_ is overwritten.
    if (timing.kind != Timing::Kind::immediate && timing.length() > 0) runs_.push_back({target - target_, now, timing});
    target_ = target;
}

double AnimatedValue::valueAt(double now) const noexcept {
    double value = target_;
    for (const Run& run : runs_) {
        const double elapsed = now - run.start;
        if (elapsed >= run.timing.length()) continue;
        // For a change from 0 to 10 at progress 0.25, this gives 10 - 10 * 0.75 = 2.5.
        value -= run.delta * (1 - run.timing.progress(elapsed));
    }
    return value;
}

bool AnimatedValue::animatingAt(double now) const noexcept {
    return std::any_of(runs_.begin(), runs_.end(),
                       [now](const Run& run) { return now - run.start < run.timing.length(); });
}

}  // namespace kestrovan
