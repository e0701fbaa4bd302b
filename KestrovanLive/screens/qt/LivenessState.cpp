/*
 * Mirrors the controller's published properties into plain members and turns their change streams
 * into Qt signals. The constructor first copies the current values, so the getters are valid at
 * once, and then subscribes to each property through `follow`. From there an assignment in the
 * controller runs a callback that compares, stores and signals, all within that assignment.
 */
#include "KestrovanLive/screens/qt/LivenessState.h"

#include "KestrovanLive/screens/qt/QtColor.h"

#include <cmath>

namespace kestrovan {

namespace {

/// Equal values, with NaN equal to NaN (a NaN ring would otherwise always be "new").
template <class T>
bool same(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        // Only the floating-point copies, `ring_` and `positionScore_`, take this branch. When
        // just one side is NaN the comparison below is false, which counts as a change.
        if (std::isnan(a) && std::isnan(b)) return true;
    }
    return a == b;
}

}  // namespace

LivenessState::LivenessState(LivenessController& controller, QObject* parent)
    : QObject(parent),
      controller_(controller),
      phase_(controller.phase.get()),
      big_(controller.big.get()),
      hint_(controller.hint.get()),
      poseDebug_(controller.poseDebug.get()),
      ring_(controller.ring.get()),
      ovalOk_(controller.ovalOk.get()),
      positionScore_(controller.positionScore.get()),
      wrong_(controller.wrong.get()),
      alert_(controller.alert.get()),
      step_(controller.step.get()),
      steps_(controller.steps.get()),
      dir_(controller.dir.get()),
      passTick_(controller.passTick.get()),
      failTick_(controller.failTick.get()),
      flash_(controller.flashColor.get()),
      outcome_(controller.outcome.get()),
      score_(controller.score.get()),
      bestImage_(controller.bestImageB64.get()) {
    follow(controller.phase, phase_, &LivenessState::phaseChanged);
    follow(controller.big, big_, &LivenessState::bigChanged);
    follow(controller.hint, hint_, &LivenessState::hintChanged);
    follow(controller.poseDebug, poseDebug_, &LivenessState::poseDebugChanged);
    follow(controller.ring, ring_, &LivenessState::ringChanged);
    follow(controller.ovalOk, ovalOk_, &LivenessState::ovalOkChanged);
    follow(controller.positionScore, positionScore_, &LivenessState::positionScoreChanged);
    follow(controller.wrong, wrong_, &LivenessState::wrongChanged);
    follow(controller.alert, alert_, &LivenessState::alertChanged);
    follow(controller.step, step_, &LivenessState::stepChanged);
    follow(controller.steps, steps_, &LivenessState::stepsChanged);
    follow(controller.dir, dir_, &LivenessState::dirChanged);
    follow(controller.passTick, passTick_, &LivenessState::passTickChanged);
    follow(controller.failTick, failTick_, &LivenessState::failTickChanged);
    follow(controller.flashColor, flash_, &LivenessState::flashColorChanged);
    follow(controller.outcome, outcome_, &LivenessState::outcomeChanged);
    follow(controller.score, score_, &LivenessState::scoreChanged);
    follow(controller.bestImageB64, bestImage_, &LivenessState::bestImageB64Changed);
}

template <class T>
void LivenessState::follow(Published<T>& property, T& copy, void (LivenessState::*signal)()) {
    // The callback keeps a reference to a member of this object, so `copy` must live as long as
    // the subscription. `subscriptions_` is declared last and is therefore destroyed before the
    // copies.
    subscriptions_.push_back(property.subscribe([this, &copy, signal](const T& next) {
        if (same(copy, next)) return;
        // The copy is stored before the signals, so a slot that calls the getter reads the new
        // value. If `passTick` is assigned 3, 3 and 4 while the copy is 3, only the 4 emits, first
        // `passTickChanged` and then `changed`.
        copy = next;
        emit(this->*signal)();
        emit changed();
    }));
}

QColor LivenessState::flashColor() const { return toQColor(flash_); }

}  // namespace kestrovan
