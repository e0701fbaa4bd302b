#pragma once
// The capture screen's own animations, as values of time: the breathing stage and the scan
// band that run for the screen's life, the pass pulse, the fail shake, the guide tile's
// large period, the success badge, the preview's zoom, the progress arc and the ring's fade.
//
// The screen feeds every change of the published state to `update` and reads the presented
// values at the time of each frame, after `advance`. Delayed steps (the second half of a
// pulse, the later steps of a shake, the tile's timer) run at their due times whenever the
// clock passes them, so the values depend only on the times given, never on how often
// frames come.

#include "KestrovanLive/screens/logic/AnimatedValue.h"
#include "KestrovanLive/screens/logic/GuideTileTimer.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/shared/Color.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kestrovan {

class CaptureAnimations {
public:
    /// The published state the animations follow, and the ring colour it gives.
    struct Inputs {
        LivenessController::Phase phase = LivenessController::Phase::position;
        std::optional<std::string> dir;
        std::int64_t step = 0;
        std::int64_t passTick = 0;
        std::int64_t failTick = 0;
        bool wrong = false;
        std::optional<std::string> outcome;
        double positionScore = 0;
        double ring = 0;
        bool ovalOk = false;
        /// `ringColor` of this state (StageRing.h).
        Color ringColor;
    };

    // Durations (seconds) and springs of the table of animations.
    static constexpr double breathePeriod = 1.0;
    static constexpr double sweepPeriod = 1.5;
    static constexpr double pulseRise = 0.2;
    static constexpr double pulseFall = 0.3;
    static constexpr double shakeStep = 0.12;
    static constexpr double tileMove = 0.52;
    static constexpr double tileFade = 0.18;
    static constexpr double previewZoom = 0.6;
    static constexpr double ringFade = 0.25;
    static constexpr Spring badgeSpring{0.4, 0.5};
    static constexpr Spring progressSpring{0.16, 0.9};

    /// The stage first shown at `shownAt` with `initial`; breathing and the sweep start
    /// then. Nothing of the initial state triggers a pulse, shake or tile period.
    CaptureAnimations(const Inputs& initial, double shownAt);

    /// The published state at `now` (not before the last time given): runs the steps due
    /// by then, then starts what the changes trigger: a pulse for a new `passTick` or on
    /// entering the success state, a shake for a new `failTick` or on `wrong` turning on,
    /// a tile period for a new tile key, the zoom for a new position score, the spring for
    /// a new `ring`, the fade for a change of `ovalOk`, the badge's spring for a change of
    /// the success state.
    void update(const Inputs& inputs, double now);

    /// Runs the delayed steps due by `now`, each at its own due time.
    void advance(double now);

    /// Breathing phase 0..1: eased up over 1 s and back down, for ever.
    double breathe(double now) const noexcept;
    /// The scan band's position 0..1: linear over 1.5 s, then again from 0.
    double sweep(double now) const noexcept;
    /// Pass pulse 0..1.
    double hit(double now) const noexcept { return hit_.valueAt(now); }
    /// Fail shake -1..1.
    double shake(double now) const noexcept { return shake_.valueAt(now); }
    /// The preview's scale (1 + 0.22 x the position score, eased).
    double previewScale(double now) const noexcept { return previewScale_.valueAt(now); }
    /// The published `ring` behind the spring of the progress arc.
    double ringProgress(double now) const noexcept { return ringProgress_.valueAt(now); }
    /// The full ring's colour, fading over 0.25 s after each change of `ovalOk`.
    Color ringColor(double now) const noexcept;
    /// The guide tile's scale and downward move.
    double tileScale(double now) const noexcept { return tileScale_.valueAt(now); }
    double tileOffset(double now) const noexcept { return tileOffset_.valueAt(now); }
    /// The tile's presence 0..1 (fade, and scale from 0.85) while it comes and goes.
    double tilePresence(double now) const noexcept { return tilePresence_.valueAt(now); }
    /// The success badge's scale (its coming and going; a spring, so it overshoots).
    double badgeScale(double now) const noexcept { return badge_.valueAt(now); }

    /// The direction the tile is large for.
    const std::optional<std::string>& tileFor() const noexcept { return tile_.tileFor(); }
    std::int64_t tileToken() const noexcept { return tile_.token(); }

private:
    enum class StepKind { pulseFall, shakeRight, shakeCentre, tileExpiry };
    struct Step {
        StepKind kind;
        std::int64_t token = 0;
    };

    void pulse(double now);
    void shakeStart(double now);
    void tileKeyChanged(const Inputs& inputs, double now);
    void setTileLarge(bool large, double now);
    void run(const Step& step, double at);

    Inputs last_;
    double shownAt_;
    double now_;
    AnimatedValue hit_;
    AnimatedValue shake_;
    AnimatedValue previewScale_;
    AnimatedValue ringProgress_;
    AnimatedValue tileScale_;
    AnimatedValue tileOffset_;
    AnimatedValue tilePresence_;
    AnimatedValue badge_;
    GuideTileTimer tile_;
    Color fadeFrom_;
    std::optional<double> fadeStart_;
    /// Delayed steps by due time; equal times keep the order they were scheduled in.
    std::multimap<double, Step> pending_;
};

}  // namespace kestrovan
