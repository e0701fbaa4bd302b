/*
 * Turns the differences between successive published states into values that move over time. Each
 * update first runs the delayed steps already due, then compares the new inputs with the stored
 * ones and starts what changed. Follow-up steps wait in pending_, keyed by due time, until advance
 * reaches them, so advance must come before a frame's values are read. Breathing and the sweep
 * need no steps: they are computed from the time since shownAt_.
 */
#include "KestrovanLive/screens/logic/CaptureAnimations.h"

#include "KestrovanLive/screens/logic/CaptureLook.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrovan {

// Values start where the initial state would leave them, so a screen opened in a success state has
// its badge at 1 without a spring. The tile starts small even when visible, because only a key
// change in update makes it large.
CaptureAnimations::CaptureAnimations(const Inputs& initial, double shownAt)
    : last_(initial),
      shownAt_(shownAt),
      now_(shownAt),
      previewScale_(kestrovan::previewScale(initial.positionScore)),
      ringProgress_(initial.ring),
      tileScale_(tileScaleFor(false)),
      tileOffset_(tileOffsetFor(false)),
      tilePresence_(guideVisible(initial.phase, initial.dir) ? 1 : 0),
      badge_(isSuccessState(initial.phase, initial.outcome) ? 1 : 0) {}

double CaptureAnimations::breathe(double now) const noexcept {
    const double cycles = std::max(0.0, now - shownAt_) / breathePeriod;
    // Even cycles rise and odd ones fall: 0.25 s after shownAt_ is a quarter into the rise, and
    // 1.25 s gives 1 minus that same eased value.
    const double whole = std::floor(cycles);
    const double up = ease(Curve::easeInOut, cycles - whole);
    return std::fmod(whole, 2.0) == 0 ? up : 1 - up;
}

double CaptureAnimations::sweep(double now) const noexcept {
    const double cycles = std::max(0.0, now - shownAt_) / sweepPeriod;
    return cycles - std::floor(cycles);
}

Color CaptureAnimations::ringColor(double now) const noexcept {
    // The fade's end is read from last_ on each call, so a new ring colour without a change of
    // ovalOk shows at once, or redirects a fade still running.
    if (!fadeStart_) return last_.ringColor;
    const double t = (now - *fadeStart_) / ringFade;
    if (t >= 1) return last_.ringColor;
    return mix(fadeFrom_, last_.ringColor, ease(Curve::easeInOut, t));
}

void CaptureAnimations::advance(double now) {
    while (!pending_.empty() && pending_.begin()->first <= now) {
        auto node = pending_.extract(pending_.begin());
        // The step gets its due time, not now. After a pulse at 0, a late frame at 0.5 still finds
        // the fall started at 0.2 and finished, instead of just beginning.
        run(node.mapped(), node.key());
    }
    now_ = std::max(now_, now);
}

void CaptureAnimations::run(const Step& step, double at) {
    switch (step.kind) {
        case StepKind::pulseFall: hit_.set(0, at, Timing::of(Curve::easeIn, pulseFall)); break;
        case StepKind::shakeRight: shake_.set(1, at, Timing::of(Curve::easeInOut, shakeStep)); break;
        case StepKind::shakeCentre: shake_.set(0, at, Timing::of(Curve::easeInOut, shakeStep)); break;
        case StepKind::tileExpiry:
            // The tile shrinks only if expire accepts the token, which ties this step to the key
            // change that scheduled it.
            if (tile_.expire(step.token)) setTileLarge(false, at);
            break;
    }
}

void CaptureAnimations::pulse(double now) {
    hit_.set(1, now, Timing::of(Curve::easeOut, pulseRise));
    pending_.emplace(now + pulseRise, Step{StepKind::pulseFall});
}

void CaptureAnimations::shakeStart(double now) {
    shake_.set(-1, now, Timing::of(Curve::easeInOut, shakeStep));
    // The legs follow each other without a gap: -1 is reached at 0.12 s, 1 at 0.24 s and 0 at 0.36
    // s.
    pending_.emplace(now + shakeStep, Step{StepKind::shakeRight});
    pending_.emplace(now + 2 * shakeStep, Step{StepKind::shakeCentre});
}

void CaptureAnimations::setTileLarge(bool large, double now) {
    tileScale_.set(tileScaleFor(large), now, Timing::of(Curve::easeInOut, tileMove));
    tileOffset_.set(tileOffsetFor(large), now, Timing::of(Curve::easeInOut, tileMove));
}

void CaptureAnimations::tileKeyChanged(const Inputs& inputs, double now) {
    const GuideTileTimer::Change change = tile_.keyChanged(inputs.phase, inputs.dir);
    setTileLarge(tile_.tileFor().has_value(), now);
    if (change.timed) pending_.emplace(now + GuideTileTimer::largeSeconds, Step{StepKind::tileExpiry, change.token});
}

void CaptureAnimations::update(const Inputs& inputs, double now) {
    advance(now);
    const Inputs before = std::exchange(last_, inputs);

    const bool wasSuccess = isSuccessState(before.phase, before.outcome);
    const bool success = isSuccessState(inputs.phase, inputs.outcome);
    // Only a difference is tested, so a counter that jumps by several between two updates gives
    // one pulse.
    if (inputs.passTick != before.passTick) pulse(now);
    if (success && !wasSuccess) pulse(now);
    if (success != wasSuccess) badge_.set(success ? 1 : 0, now, Timing::of(badgeSpring));

    if (inputs.failTick != before.failTick) shakeStart(now);
    if (inputs.wrong && !before.wrong) shakeStart(now);

    if (tileKey(inputs.phase, inputs.dir, inputs.step) != tileKey(before.phase, before.dir, before.step)) {
        tileKeyChanged(inputs, now);
    }
    const bool tileShown = guideVisible(inputs.phase, inputs.dir);
    if (tileShown != guideVisible(before.phase, before.dir)) {
        tilePresence_.set(tileShown ? 1 : 0, now, Timing::of(Curve::easeOut, tileFade));
    }

    if (inputs.positionScore != before.positionScore) {
        previewScale_.set(kestrovan::previewScale(inputs.positionScore), now, Timing::of(Curve::easeInOut, previewZoom));
    }
    if (inputs.ring != before.ring) ringProgress_.set(inputs.ring, now, Timing::of(progressSpring));
    if (inputs.ovalOk != before.ovalOk) {
        // The fade starts from the colour shown at this moment, under the old state.
        const Inputs after = std::exchange(last_, before);
        fadeFrom_ = ringColor(now);
        last_ = after;
        // Set after the read above, which still needs the previous start time: a change in the
        // middle of a fade then continues from the blend on show.
        fadeStart_ = now;
    }
}

}  // namespace kestrovan
