#pragma once
// A number that the screens animate: a model value, and a presented value that follows it
// over time with a curve or a spring.

#include "KestrovanLive/screens/logic/Easing.h"

#include <vector>

namespace kestrovan {

/// How a change of an animated value is presented.
struct Timing {
    enum class Kind { immediate, curve, spring };

    Kind kind = Kind::immediate;
    Curve curve = Curve::linear;
    /// Seconds, for a curve.
    double duration = 0;
    Spring spring;

    /// No animation: the presented value jumps.
    static Timing immediate() noexcept { return {}; }
    static Timing of(Curve c, double seconds) noexcept { return {Kind::curve, c, seconds, {}}; }
    static Timing of(Spring s) noexcept { return {Kind::spring, Curve::linear, 0, s}; }

    /// The animation's progress 0..1 (a spring may pass 1) `elapsed` seconds after it began.
    double progress(double elapsed) const noexcept;
    /// Seconds after which the animation has settled.
    double length() const noexcept;
};

/// A model value and its presentation. Animations add up: each change contributes its own
/// step from the old model value to the new one along its own timing, so a change that
/// comes while an earlier one is still running continues smoothly from where the value is,
/// and the presented value always ends at the last model value. Times are in seconds on
/// any clock that does not go backwards.
class AnimatedValue {
public:
    explicit AnimatedValue(double initial = 0) : target_(initial) {}

    /// Sets the model value at `now`, presented with `timing`. Setting the current model
    /// value changes nothing.
    void set(double target, double now, Timing timing = Timing::immediate());

    /// The model value (where the presentation ends).
    double target() const noexcept { return target_; }

    /// The presented value at `now`.
    double valueAt(double now) const noexcept;

    /// Whether an animation is still running at `now`.
    bool animatingAt(double now) const noexcept;

private:
    struct Run {
        double delta;
        double start;
        Timing timing;
    };

    double target_;
    std::vector<Run> runs_;
};

}  // namespace kestrovan
