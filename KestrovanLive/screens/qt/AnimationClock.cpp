/*
 * Gives two time readings, one from a running timer and one from the system date, and can hold
 * both still. While frozen_ has a value, both come from it.
 */
#include "KestrovanLive/screens/qt/AnimationClock.h"

#include "KestrovanLive/screens/logic/StageDots.h"

#include <QDateTime>

namespace kestrovan {

AnimationClock::AnimationClock(QObject* parent) : QObject(parent) { elapsed_.start(); }

double AnimationClock::now() const {
    if (frozen_) return frozen_->now;
    return offset_ + static_cast<double>(elapsed_.nsecsElapsed()) / 1e9;
}

double AnimationClock::wallSeconds() const {
    if (frozen_) return frozen_->wall;
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - stage_dots::referenceDateUnix;
}

void AnimationClock::freeze(double now, double wallSeconds) {
    frozen_ = Frozen{now, wallSeconds};
    emit changed();
}

void AnimationClock::unfreeze() {
    if (!frozen_) return;
    // Monotonic time goes on from the frozen moment, never backwards.
    offset_ = frozen_->now - static_cast<double>(elapsed_.nsecsElapsed()) / 1e9;
    // The offset needs the frozen time, so the reset must follow it. Frozen at 5 with 12 elapsed,
    // the offset is -7 and now() resumes at 5.
    frozen_.reset();
    emit changed();
}

}  // namespace kestrovan
