/*
 * Eases the screen's brightness towards a target on a main-loop tick that posts its own successor
 * before doing its work. While either flag reading holds, a tick forces full brightness and is not
 * counted. Otherwise every ninth counted tick lets the face reading move the target, and each one
 * covers 18% of the remaining distance. Lowering stops at the brightness read at start, which stop
 * puts back.
 */
#include "KestrovanLive/screens/logic/BrightnessController.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrovan {

BrightnessController::BrightnessController(MainLoop& loop, ScreenBrightness& screen, LumaReading luma,
                                           FlagReading illuminating, FlagReading inChallenge)
    : loop_(loop),
      screen_(screen),
      luma_(std::move(luma)),
      illuminating_(std::move(illuminating)),
      inChallenge_(std::move(inChallenge)) {}

BrightnessController::~BrightnessController() {
    if (timer_) loop_.cancel(timer_);
}

void BrightnessController::start() {
    const double b = screen_.brightness();
    original_ = b;
    target_ = b;
    current_ = b;
    active_ = true;
    raising_ = false;
    faceAtLastRaise_ = -1;
    tick_ = 0;
    if (timer_) loop_.cancel(timer_);
    scheduleTick();
}

void BrightnessController::scheduleTick() {
    timer_ = loop_.postDelayed(tickInterval, [this, weak = std::weak_ptr<int>(alive_)] {
        if (weak.expired()) return;
        // This id has fired; clearing it keeps stop, start and the destructor from cancelling a
        // spent timer.
        timer_ = {};
        if (!active_) return;
        scheduleTick();
        onTick();
    });
}

void BrightnessController::stop() {
    if (!active_) return;
    active_ = false;
    if (timer_) loop_.cancel(std::exchange(timer_, TimerId{}));
    screen_.setBrightness(original_);
}

void BrightnessController::onTick() {
    if (!active_) return;
    if (illuminating_() || inChallenge_()) {
        target_ = 1.0;
        current_ = 1.0;
        screen_.setBrightness(1.0);
        return;
    }
    ++tick_;
    if (tick_ % decisionEveryTicks == 0) decide(luma_());
    current_ += (target_ - current_) * smooth;
    // The easing alone only approaches the target: from 0.5 towards 0.65 it gives 0.527, then
    // 0.54914. Within 0.004 it snaps.
    if (std::abs(target_ - current_) < 0.004) current_ = target_;
    screen_.setBrightness(current_);
}

void BrightnessController::decide(float luma) {
    if (luma < 0 || std::isnan(luma)) return;
    if (luma >= OVER) {
        target_ = std::max(original_, target_ - step);
        raising_ = false;
    } else if (luma < DARK) {
        if (target_ >= 0.99) return;
        // A further raise needs the face to have gained more than 3 since the last one: after a
        // raise at 60, 63 holds the target and 64 raises it again.
        if (raising_ && luma <= faceAtLastRaise_ + 3) return;
        target_ = std::min(target_ + step, 1.0);
        faceAtLastRaise_ = luma;
        raising_ = true;
    } else if (luma >= GOOD) {
        raising_ = false;
    }
}

}  // namespace kestrovan
