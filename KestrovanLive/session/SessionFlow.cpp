// The session flow: the result key and challenge configuration, the start of a session,
// positioning, the hold and what follows it, up to the submission.

#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/capture/LocationServices.h"
#include "KestrovanLive/platform/random/Uuid.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/service/ClientLog.h"
#include "KestrovanLive/service/KeyResolution.h"
#include "KestrovanLive/session/ChallengeConfigFetch.h"
#include "KestrovanLive/session/ChallengePlanner.h"
#include "KestrovanLive/session/FrameSelection.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/SessionRun.h"
#include "KestrovanLive/shared/KestrovanError.h"
#include "KestrovanLive/shared/LivenessMode.h"
#include "KestrovanLive/shared/Localization.h"

#include <algorithm>
#include <chrono>

namespace kestrovan {

namespace {

using std::chrono::milliseconds;

/// Good position ticks in a row that start the hold.
constexpr int goodTicksForHold = 6;
/// A lighting verdict other than ok is too dark below this face brightness.
constexpr float darkFaceLuma = 55.0f;
/// A face missing this long restarts the camera (ms)...
constexpr std::uint64_t healAfterMs = 3500;
/// ...at most this often per position phase...
constexpr int maxHeals = 2;
/// ...followed by this pause.
constexpr milliseconds healPause{800};
/// Phone motion that restarts the hold time.
constexpr float holdMotionLevel = 0.35f;
// Either limit alone is enough: a still but tilting phone and a level but shaking one both restart
// the hold.
constexpr float holdAccel = 0.22f;
/// Active mode takes "look" frames from this elapsed hold time on (ms)...
constexpr std::uint64_t lookFramesFromMs = 261;
/// ...while the frame list holds at most this many frames.
constexpr std::size_t lookFramesWhileAtMost = 2;
/// Passive mode: the clip wait's goal (s), its limit (ms) and its tick.
constexpr double clipGoalSeconds = 3.0;
// Compared with >, so a recorder that stays short of the goal is given up from 4000 ms on, and the
// submission goes ahead with what was recorded.
constexpr std::uint64_t clipWaitLimitMs = 3999;
constexpr milliseconds clipTick{100};
/// Passive mode without a clip: the pause before the submission.
constexpr milliseconds noClipPause{300};
/// Budget of the session's location fix (s).
constexpr double locationBudgetSeconds = 3.0;

constexpr milliseconds tick{LivenessController::tickMs};

// Gives 0 instead of wrapping round when `now` is not later: 4990 against 5000 would otherwise
// become a huge unsigned number and pass limits such as healAfterMs at once.
std::uint64_t elapsedSince(std::uint64_t earlier, std::uint64_t now) { return now > earlier ? now - earlier : 0; }

/// Takes one location fix within the budget and hands it to `store` when there is one.
Task<> fixInto(std::shared_ptr<LocationProvider> provider, std::function<void(const LocationFix&)> store) {
    const std::optional<LocationFix> fix = co_await timedFix(locationBudgetSeconds, std::move(provider));
    if (fix) store(*fix);
}

}  // namespace

// Position and hold repeat until endOfHold decides otherwise. On a re-entry the plan, nonce and
// session id from startSession stay, while startPositionPhase clears the frames and counters. A
// false from positionPhase means that fail has already delivered the result, so nothing more may
// be sent.
Task<> LivenessController::runFlow() {
    if (config_.responseEncryptionOn()) {
        v2Key_ = co_await resolveEncKey(config_, env_.keys);
        // Cleared first so that a key that cannot be resolved leaves no sealer from an earlier run
        // for deliver to use.
        v2Sealer_.reset();
        if (v2Key_) v2Sealer_.emplace(*v2Key_);
    }
    // Kept in the controller, so a later run reuses it; when the fetch gives none, the next run
    // tries again.
    if (!chConfig_) {
        ChallengeConfigCache& cache = env_.challengeCache ? *env_.challengeCache : ChallengeConfigCache::shared();
        chConfig_ = co_await fetchChallengeConfig(config_, cache, env_.challengeSession.value_or(HttpSession::shared()));
    }

    SessionRun run;
    // Must follow the configuration step, because the action plan is drawn from chConfig_ through
    // plannerInputs.
    startSession(run);
    for (;;) {
        startPositionPhase(run);
        if (!co_await positionPhase(run)) co_return;
        co_await holdPhase(run);
        const AfterHold next = co_await endOfHold(run);
        if (next == AfterHold::ended) co_return;
        if (next == AfterHold::submit) break;
    }
    co_await submission(run);
}

PlannerInputs LivenessController::plannerInputs() const {
    PlannerInputs planner;
    planner.chConfig = chConfig_;
    planner.actionCount = config_.actionCount();
    planner.pool = pool_;
    planner.faceTrackingEngine = usesFaceTrackingEngine();
    return planner;
}

void LivenessController::startSession(SessionRun& run) {
    geoFix_ = std::nullopt;
    // Runs beside the flow, so positioning does not wait for the fix; submission reads whatever
    // geoFix_ holds by then. The controller may be gone when the fix arrives, so `alive` is tested
    // before `this` is touched.
    spawn(loop_, fixInto(env_.location, [alive = std::weak_ptr<int>(alive_), this](const LocationFix& fix) {
              if (!alive.expired()) geoFix_ = fix;
          }));
    camera_->resetPad();
    motionViolations_ = 0;
    uxTimeouts_ = 0;
    uxSwaps_ = 0;

    run.plan = planActions(plannerInputs(), *random_);

    run.nonce = randomUuidText();
    run.sessionId = randomUuidText();
    // Comes after the nonce is made, since the attestation task takes its own copy of it when
    // spawned.
    if (config_.submitToServer()) startBackgroundTasks(run);
}

void LivenessController::startPositionPhase(SessionRun& run) {
    run.frames.clear();
    tracker_.locked = false;
    tracker_.lostFrames = 0;
    continuityBreak_ = std::nullopt;
    phase.set(Phase::position);
    big.set(localized("position_title"));
    ring.set(0.0f);
    dir.set(std::nullopt);
    wrong.set(false);
    // Counts the missing-face time from now, so each position phase gets the full healAfterMs
    // before its first camera restart.
    run.lastFaceAt = nowMs();
    run.heals = 0;
    run.okTicks = 0;
}

Task<bool> LivenessController::positionPhase(SessionRun& run) {
    for (;;) {
        // Tested at the top of the loop, so the sixth good tick is followed by one more tick of
        // sleep before the hold begins.
        if (run.okTicks >= goodTicksForHold) co_return true;

        if (camera_->accessDenied()) {
            phase.set(Phase::error);
            big.set(localized("camera_needed"));
            hint.set(localized("camera_needed_hint"));
            fail(KestrovanError::camera, "error");
            co_return false;
        }

        updatePositionHints();
        const LightingAnalyzer::LightingState light = camera_->lightingState();
        // An ok verdict is enough whatever the brightness. Otherwise 54 is too dark and 55 is not;
        // written as a negated >=, the test also counts a brightness that is not a number as too
        // dark.
        const bool tooDark = light.verdict != LightingAnalyzer::Verdict::ok && !(light.faceLuma >= darkFaceLuma);

        if (face_.present) {
            // The ticks must be consecutive: five good ones and one outside the oval give 0, and
            // six more are needed. A face that is present but misplaced or dark still renews
            // lastFaceAt, so it does not cause a camera restart.
            run.okTicks = face_.inOval() && !tooDark ? run.okTicks + 1 : 0;
            run.lastFaceAt = nowMs();
        } else if (elapsedSince(run.lastFaceAt, nowMs()) > healAfterMs && run.heals < maxHeals) {
            run.heals += 1;
            Value extra = Value::object();
            extra["heal"] = run.heals;
            extra["framesDelivered"] = camera_->framesDelivered();
            clientLog("position_heal", "warn", "no face 3.5s -> camera restart", extra);
            camera_->restart();
            big.set(localized("look_at_camera"));
            hint.set(localized("camera_getting_ready"));
            // Taken before the pause, so the 800 ms count towards the next wait: a second restart
            // can come about 2700 ms after the pause ends. After maxHeals the loop just waits for
            // a face or for the watchdog's cancellation.
            const std::uint64_t healedAt = nowMs();
            co_await sleepFor(healPause);
            run.okTicks = 0;
            run.lastFaceAt = healedAt;
        } else {
            run.okTicks = 0;
        }
        co_await sleepFor(tick);
    }
}

// Returns once the face has stayed in the oval, with the phone steady, for holdMs without a break.
// There is no limit of its own; a user who does not hold still is ended by the watchdog, whose
// cancellation reaches the loop through sleepFor.
Task<> LivenessController::holdPhase(SessionRun& run) {
    phase.set(Phase::hold);
    big.set(localized("hold_still"));
    hint.set(localized("keep_in_oval"));
    dir.set(std::nullopt);
    wrong.set(false);
    // Replaces the list, so the selfie comes first in it; when none can be grabbed, the list stays
    // empty as startPositionPhase left it.
    if (auto selfie = camera_->grabSelfie()) run.frames = {*selfie};

    std::optional<std::uint64_t> holdStart;
    for (;;) {
        if (!face_.inOval()) {
            ovalOk.set(false);
            holdStart.reset();
            co_await sleepFor(tick);
            continue;
        }
        if (motion_->available() && (motion_->motionLevel() > holdMotionLevel || motion_->accel() > holdAccel)) {
            ovalOk.set(false);
            big.set(localized("hold_still"));
            hint.set(localized("keep_phone_steady"));
            holdStart.reset();
            co_await sleepFor(tick);
            continue;
        }
        const std::uint64_t now = nowMs();
        // The first steady tick only sets the start, so its elapsed time is 0 and any break before
        // holdMs costs the whole time held.
        if (!holdStart) holdStart = now;
        const std::uint64_t elapsed = elapsedSince(*holdStart, now);
        ovalOk.set(true);
        positionScore.set(1.0f);
        ring.set(std::min(static_cast<float>(elapsed) / static_cast<float>(holdMs), 1.0f));
        if (config_.livenessMode() == LivenessMode::active && elapsed >= lookFramesFromMs &&
            run.frames.size() <= lookFramesWhileAtMost) {
            // The size is tested before the push, so the list ends with at most three frames: the
            // selfie and two looks, or three looks without a selfie. A failed grab is tried again
            // on the next tick.
            if (auto look = camera_->grabFrame(std::string(lookTag))) run.frames.push_back(*look);
        }
        if (elapsed >= holdMs) co_return;
        co_await sleepFor(tick);
    }
}

Task<LivenessController::AfterHold> LivenessController::endOfHold(SessionRun& run) {
    // Done straight after the hold, while face_ is still the face that was held in the oval;
    // startPositionPhase releases the lock on a re-entry.
    tracker_.lock(face_, nowMs());
    if (config_.recordVideo()) {
        // A clip can be left from an attempt that was re-entered; it is cancelled so that the new
        // recorder covers just this attempt.
        if (auto old = camera_->clip()) old->cancel();
        camera_->setClip(env_.makeClipRecorder ? env_.makeClipRecorder() : ClipRecorder::create());
    }

    if (config_.livenessMode() == LivenessMode::passive) {
        steps.set(1);
        step.set(1);
        big.set(localized("hold_still"));
        hint.set("");
        // Null both when video is off and when no recorder could be made; either way the session
        // goes on without a clip after a short pause.
        const std::shared_ptr<ClipRecorder> recorder = config_.recordVideo() ? camera_->clip() : nullptr;
        if (!recorder) {
            co_await sleepFor(noClipPause);
            co_return AfterHold::submit;
        }
        const std::uint64_t waitStart = nowMs();
        for (;;) {
            const double recorded = recorder->recorded();
            if (recorded >= clipGoalSeconds || elapsedSince(waitStart, nowMs()) > clipWaitLimitMs)
                co_return AfterHold::submit;
            // The ring shows progress to the goal: 1.5 s recorded gives 0.5.
            ring.set(static_cast<float>(std::min(recorded / clipGoalSeconds, 1.0)));
            co_await sleepFor(clipTick);
        }
    }

    // A fetched configuration overrides the host's own setting, even when it turns the
    // illumination off.
    run.illumination = chConfig_ ? chConfig_->illumination : config_.activeIllumination();
    // Illumination counts as one step: a plan of two actions gives 3 steps with it and 2 without.
    steps.set(static_cast<std::int64_t>(run.plan.size()) + (run.illumination ? 1 : 0));
    step.set(0);
    alert.set(false);
    if (run.illumination) {
        co_await runIllumination(run.frames);
        // A break during the illumination voids the attempt: the flow goes back to positioning,
        // which clears both the mark and the frames taken so far.
        if (continuityBreak_) {
            co_await showFaceLost();
            co_return AfterHold::reenter;
        }
        step.set(1);
    }
    if (run.plan.empty()) co_return AfterHold::submit;
    co_return co_await challengeLoop(run);
}

}  // namespace kestrovan
