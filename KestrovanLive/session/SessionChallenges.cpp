// The active part of a session: the illumination step, the action runner and the
// challenge loop with its retries, swap, restarts and motion strikes.

#include "KestrovanLive/platform/haptics/DoubleHaptic.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/service/ClientLog.h"
#include "KestrovanLive/session/ActionTexts.h"
#include "KestrovanLive/session/ChallengePlanner.h"
#include "KestrovanLive/session/FlashColor.h"
#include "KestrovanLive/session/FrameSelection.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/SessionRun.h"
#include "KestrovanLive/shared/KestrovanError.h"
#include "KestrovanLive/shared/Localization.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace kestrovan {

namespace {

using std::chrono::milliseconds;

// The runner looks at the face once per tick. Changing this also changes how long a pose must be
// held to pass and how long the pitch baseline takes to collect.
constexpr milliseconds tick{LivenessController::tickMs};

// Illumination: each colour shows this long before its frame, and this long after.
constexpr milliseconds flashSettle{220};
constexpr milliseconds flashAfterGrab{80};

// Action runner.
constexpr std::uint64_t firstDeadlineMs = 7000;
constexpr std::uint64_t retryDeadlineMs = 11000;
constexpr float retryLookDeg = 10;
// Progress must be seen below this once before an action can pass, so a pose already held at the
// start does not count.
constexpr float armBelow = 0.3f;
// From this progress upwards the face's own wrong-direction report is ignored.
constexpr float wrongTurnBelow = 0.6f;
constexpr float softMotionRingPenalty = 0.15f;
// Progress may exceed 1, which still counts as done; the pose debugging text can show up to 130%,
// while the ring is limited to 1 separately.
constexpr float progressCap = 1.3f;
constexpr float blinkMinEyeBaseline = 0.12f;
constexpr float smileSpan = 0.22f;
constexpr float lookWrongShare = 0.55f;

// Challenge loop.
constexpr milliseconds getReadyBase{450};
constexpr std::uint64_t getReadyJitterMs = 700;
constexpr milliseconds multiFacePause{300};
constexpr milliseconds swapPause{600};
constexpr milliseconds restartAfterTimeoutsPause{500};
constexpr int swapAtTimeout = 3;
constexpr int restartAtTimeout = 6;
constexpr milliseconds firstStrikePause{900};
constexpr milliseconds secondStrikePause{700};
constexpr milliseconds lastStrikePause{600};

float clampProgress(float v) { return std::clamp(v, 0.0f, progressCap); }

/// The direction word of the pose debugging text.
std::string detectedWord(const std::string& action, const FaceState& face) {
    // Negative yaw is left and positive pitch is up, the same sign that look_up uses in runAction.
    // An exact 0 reads as RIGHT or DOWN.
    if (action.starts_with("turn")) return face.yaw < 0 ? "LEFT" : "RIGHT";
    if (action.starts_with("look")) return face.pitch > 0 ? "UP" : "DOWN";
    return action;
}

}  // namespace

// Shows the colours one after another and takes a frame and a brightness sample under each. Both
// must be taken between the two pauses, while that colour is still on screen, or the record would
// pair a colour with the wrong light.
Task<> LivenessController::runIllumination(std::vector<FrameProof>& frames) {
    const std::array<Color, 3> colors = flashColorSequence(*random_);
    std::array<IlluminationSample, 3> samples;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        phase.set(Phase::illum);
        big.set(localized("hold_still"));
        hint.set("");
        flashColor.set(colors[i]);
        dir.set(std::nullopt);
        wrong.set(false);
        co_await sleepFor(flashSettle);
        // A missing frame is skipped, but the sample below is stored by index, so the samples stay
        // aligned with the colours.
        if (auto frame = camera_->grabFrame(std::string(illumTag))) frames.push_back(*frame);
        samples[i] = IlluminationSample{colors[i], camera_->sampleFaceLuma()};
        co_await sleepFor(flashAfterGrab);
    }
    flashColor.set(std::nullopt);
    lastIllum_ = illuminationRecord(samples);
}

// Polls the face until the action passes, time runs out or a check ends it. A tick first goes
// through the deadline, continuity, face count, oval and phone motion, and only then computes the
// progress v, where 1 means done. To pass, v must have been below armBelow and then reach 1, on
// two ticks in a row for head movements. The baselines are locals, so an earlier attempt does not
// affect them.
Task<ActionOutcome> LivenessController::runAction(const std::string& action, bool retry) {
    // A blink can be over by the next tick, so blink and smile pass on a single one.
    const bool needsTwoTicks = action != "blink" && action != "smile";
    // The phone's pose at the start is the reference for the whole attempt, so slow drift adds up
    // and counts as well as a sudden jerk.
    const float baseYaw = motion_->yaw();
    const float basePitch = motion_->pitch();
    const float baseRoll = motion_->roll();
    ring.set(0.0f);
    wrong.set(false);
    const std::uint64_t deadline = nowMs() + (retry ? retryDeadlineMs : firstDeadlineMs);
    const float w = retry ? retryLookDeg : lookPitchDeg;

    float eyeBaseline = 0;
    // NaN marks that there is no earlier tick to compare with, which lets the first blink tick
    // skip the shake test.
    float refYaw = std::numeric_limits<float>::quiet_NaN();
    float refPitch = std::numeric_limits<float>::quiet_NaN();
    float smileMin = std::numeric_limits<float>::max();
    std::vector<float> pitchSamples;
    std::optional<float> pitchBaseline;
    std::uint64_t softStart = 0;
    int passes = 0;
    bool armed = false;
    bool wasWrong = false;
    bool gateMissed = false;

    for (;;) {
        // While the face stays away after a missed oval check, the loop only waits. The clock
        // keeps running, so a face that returns after the deadline gets timedOut at once.
        if (gateMissed && !face_.present) {
            co_await sleepFor(tick);
            continue;
        }
        gateMissed = false;
        const std::uint64_t now = nowMs();
        if (now >= deadline) co_return ActionOutcome::timedOut;
        if (continuityBreak_) co_return ActionOutcome::continuityLost;
        // The copy lets one tick judge a single state, even though face_ can change whenever this
        // coroutine is suspended.
        const FaceState f = face_;
        if (f.multi) co_return ActionOutcome::multipleFaces;
        // A tick outside the oval judges nothing and leaves armed, passes and the baselines as
        // they were.
        if (!f.inOvalLoose()) {
            gateMissed = true;
            co_await sleepFor(tick);
            continue;
        }

        if (motion_->available()) {
            const MotionMonitor::Stability stability = motion_->stability(baseYaw, basePitch, baseRoll);
            if (stability == MotionMonitor::Stability::hard) co_return ActionOutcome::phoneMoved;
            if (stability == MotionMonitor::Stability::soft) {
                // Zero means no soft motion is under way. Soft motion ends the attempt only after
                // lasting longer than motionHoldMs without a steady tick between; hard motion ends
                // it immediately.
                if (softStart == 0) {
                    softStart = now;
                } else if (now - softStart > motionHoldMs) {
                    co_return ActionOutcome::phoneMoved;
                }
                // The ring drains while the phone moves: from 0.5 it goes to 0.35, 0.2, 0.05 and
                // then stays at 0.
                ring.set(std::max(ring.get() - softMotionRingPenalty, 0.0f));
                wrong.set(true);
                big.set(localized("keep_phone_steady"));
                hint.set(localized("move_head_not_phone"));
                passes = 0;
                co_await sleepFor(tick);
                continue;
            }
            if (softStart != 0) {
                softStart = 0;
                // The warning replaced the action's title, and nothing later in the tick sets it
                // again, so it has to be restored here.
                big.set(actionTitle(action));
                hint.set(actionHint(action));
            }
        }

        float v = 0;
        bool wrongFlag = false;
        if (action == "blink") {
            // The baseline is the widest eye opening so far, and a blink needs a drop of 55% of
            // it. With a baseline of 0.30 and a reading of 0.12, the drop of 0.18 over 0.165 gives
            // about 1.09, which is done.
            eyeBaseline = std::max(eyeBaseline, f.eyeOpen);
            v = eyeBaseline < blinkMinEyeBaseline
                    ? 0.0f
                    : clampProgress((eyeBaseline - f.eyeOpen) / std::max(0.55f * eyeBaseline, 0.06f));
            // A head that moved too far since the previous tick can disturb the eye reading, so
            // that tick's progress is dropped.
            if (!std::isnan(refYaw) && std::fabs(f.yaw - refYaw) + std::fabs(f.pitch - refPitch) > faceShakeMax) v = 0;
            refYaw = f.yaw;
            refPitch = f.pitch;
        } else if (action == "smile") {
            // Progress is the rise above the weakest smile so far, so someone already smiling must
            // relax first. A low of 0.10 and a reading of 0.21 give 0.5. The first tick gives 0,
            // which arms the action.
            smileMin = std::min(smileMin, f.smile);
            v = clampProgress((f.smile - smileMin) / smileSpan);
        } else if (action == "look_up" || action == "look_down") {
            // The first pitchBaselineN ticks only collect samples, with v at 0, and their mean
            // becomes the neutral pitch. Looking up or down is then measured from the person's own
            // posture.
            if (!pitchBaseline) {
                pitchSamples.push_back(f.pitch);
                if (pitchSamples.size() == static_cast<std::size_t>(pitchBaselineN)) {
                    pitchBaseline = std::accumulate(pitchSamples.begin(), pitchSamples.end(), 0.0f) /
                                    static_cast<float>(pitchBaselineN);
                }
            } else {
                // e is positive in the requested direction. On a retry w is 10: for look_up from a
                // baseline of 2, a pitch of 8 gives progress 0.6, while a pitch of -4 gives e =
                // -6, which is past the 5.5 limit and marks the wrong way.
                const float e = action == "look_up" ? f.pitch - *pitchBaseline : *pitchBaseline - f.pitch;
                v = clampProgress(e / w);
                wrongFlag = -e > lookWrongShare * w;
            }
        } else {
            v = f.actionProgress(action);
        }

        if (config_.debugPose()) {
            char fill[32];
            std::snprintf(fill, sizeof fill, "%.0f%%", static_cast<double>(100.0f * v));
            poseDebug.set(action + "  " + camera_->poseDebug() + "\n\u2192 detected " + detectedWord(action, f) +
                          "  fill " + fill);
        }
        if (v < armBelow) armed = true;
        if (v < wrongTurnBelow && f.isWrong(action)) wrongFlag = true;

        wrong.set(wrongFlag);
        float ringValue = 0;
        if (wrongFlag) {
            // The haptic fires only on the change to wrong; without this test it would repeat on
            // every wrong tick.
            if (!wasWrong) doubleHaptic(haptics_, loop_);
        } else if (!std::isnan(v) && v > 0) {
            ringValue = std::min(v, 1.0f);
        }
        wasWrong = wrongFlag;
        ring.set(ringValue);
        hint.set(actionHint(action));

        if (armed && v >= 1) {
            // For a head movement the first full tick only sets passes to 1 and the second one
            // passes. A drop below 1 in between resets the count, so a single noisy reading is not
            // enough.
            if (passes >= (needsTwoTicks ? 1 : 0)) {
                wrong.set(false);
                ring.set(1.0f);
                passTick.set(passTick.get() + 1);
                haptics_->impactOccurred(ImpactStyle::medium);
                co_return ActionOutcome::passed;
            }
            passes = 1;
        } else if (v < 1) {
            passes = 0;
        }
        co_await sleepFor(tick);
    }
}

// Runs the planned actions in order, with one inner loop per action for its attempts. It leaves
// with submit after the last action, reenter when the session must start over, or ended after a
// final failure. The index i is local, so a call after reenter begins with the first action again,
// while the timeout, swap and strike counters are members and carry over.
Task<LivenessController::AfterHold> LivenessController::challengeLoop(SessionRun& run) {
    // The plan must not be empty: n is a divisor for the ring, and the first action is read
    // without a bounds test.
    const std::size_t n = run.plan.size();
    const std::int64_t illuminationRan = run.illumination ? 1 : 0;
    std::size_t i = 0;
    for (;;) {
        // Get ready for action i.
        phase.set(Phase::action);
        big.set(localized("get_ready"));
        dir.set(std::nullopt);
        hint.set("");
        ring.set(static_cast<float>(i) / static_cast<float>(n));
        wrong.set(false);
        co_await sleepFor(getReadyBase + milliseconds(random_->uniformIndex(getReadyJitterMs + 1)));
        // Continuity may break during the pause, so it is tested before the next action is
        // prompted.
        if (continuityBreak_) {
            co_await showFaceLost();
            co_return AfterHold::reenter;
        }

        int attempts = 0;
        for (bool passed = false; !passed;) {
            // Read again for each attempt so that a swapped action takes effect. The local copy
            // also stays alive while runAction, which takes it by reference, is suspended.
            const std::string a = run.plan[i];
            phase.set(Phase::action);
            big.set(actionTitle(a));
            dir.set(actionDir(a));
            hint.set(attempts == 0 ? actionHint(a) : actionRetryHint(a));
            const ActionOutcome code = co_await runAction(a, attempts > 0);
            switch (code) {
                case ActionOutcome::passed:
                    if (auto frame = camera_->grabFrame(a)) run.frames.push_back(*frame);
                    // Illumination counts as a completed step: after the first action the step is
                    // 2 with it and 1 without. This has to precede the increment of i.
                    step.set(static_cast<std::int64_t>(i) + illuminationRan + 1);
                    ++i;
                    if (i >= n) co_return AfterHold::submit;
                    passed = true;
                    break;
                case ActionOutcome::multipleFaces:
                    big.set(localized("face_left_oval"));
                    hint.set(localized("starting_over"));
                    alert.set(true);
                    co_await sleepFor(multiFacePause);
                    co_return AfterHold::reenter;
                case ActionOutcome::timedOut: {
                    ++uxTimeouts_;
                    ++attempts;
                    Value data = Value::object();
                    data["attempt"] = attempts;
                    clientLog("action_timeout", "warn", a, data);
                    failTick.set(failTick.get() + 1);
                    doubleHaptic(haptics_, loop_);
                    std::optional<std::string> replacement;
                    // The third timeout may swap the action, but only while no swap has been made.
                    // A swap resets attempts, so the new action has six timeouts of its own before
                    // the restart, nine in all. Without a replacement, the same action continues
                    // towards its sixth.
                    if (attempts == swapAtTimeout && uxSwaps_ == 0) replacement = swapAction(run.plan, i, plannerInputs());
                    if (replacement) {
                        ++uxSwaps_;
                        big.set(localized("try_something_else"));
                        hint.set("");
                        alert.set(false);
                        co_await sleepFor(swapPause);
                        run.plan[i] = *replacement;
                        attempts = 0;
                    } else if (attempts == restartAtTimeout) {
                        big.set(localized("start_over"));
                        hint.set(localized("hold_still"));
                        alert.set(true);
                        co_await sleepFor(restartAfterTimeoutsPause);
                        co_return AfterHold::reenter;
                    }
                    break;
                }
                case ActionOutcome::continuityLost:
                    co_await showFaceLost();
                    co_return AfterHold::reenter;
                case ActionOutcome::phoneMoved: {
                    // Strikes add up across actions and restarts. The first repeats the action
                    // without using up an attempt, the second starts the session over and a later
                    // one ends it.
                    const std::int64_t strikes = ++motionViolations_;
                    failTick.set(failTick.get() + 1);
                    doubleHaptic(haptics_, loop_);
                    wrong.set(true);
                    if (strikes == 1) {
                        big.set(localized("move_head_not_phone"));
                        hint.set(localized("keep_phone_steady"));
                        co_await sleepFor(firstStrikePause);
                    } else if (strikes == 2) {
                        big.set(localized("restarting_security"));
                        hint.set(localized("hold_phone_still"));
                        alert.set(true);
                        co_await sleepFor(secondStrikePause);
                        co_return AfterHold::reenter;
                    } else {
                        big.set(localized("verification_failed"));
                        hint.set(localized("too_much_movement"));
                        co_await sleepFor(lastStrikePause);
                        // The failure is reported before returning ended, so the caller has
                        // nothing left to submit or restart.
                        fail(KestrovanError::deviceMotion, "error");
                        co_return AfterHold::ended;
                    }
                    break;
                }
            }
        }
    }
}

}  // namespace kestrovan
