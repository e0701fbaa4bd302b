#pragma once
// A person in front of a scripted camera who follows what a liveness controller asks.

#include "FaceRenderer.h"

#include "KestrovanLive/capture/ScriptedCamera.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/session/ActionTexts.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/shared/FaceState.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovan::demo {

/// Plays the user of a capture: watches the controller's published state the way a person
/// watches the screen, and puts a face before the camera, one frame every `framePeriod`.
///
/// The user first comes into view off-centre and settles in the oval, then stays there with
/// the small sway of a person holding still. When the title names a challenge action, the
/// user reacts after a moment and performs it with a natural ramp: turns the head to about
/// 25 degrees, looks up or down by about 20 degrees, blinks (eye openness down to 0.1 and
/// back) or smiles (0.8), holds the pose until the ring fills or the screen moves on, and
/// comes back to rest. An action that was not taken is performed again. Screen flashes
/// light the face. Everything runs on the controller's loop.
class SimulatedUser {
public:
    using Phase = LivenessController::Phase;

    /// How the user behaves.
    struct Options {
        /// One camera frame this often (about 30 per second).
        Duration framePeriod = std::chrono::milliseconds(33);
        /// No face in view for this long after `start` (the phone is being raised).
        Duration outOfView = std::chrono::milliseconds(500);
        /// Time taken to move from the first position into the oval.
        Duration settle = std::chrono::milliseconds(1100);
        /// Time from reading an instruction to starting to move.
        Duration reaction = std::chrono::milliseconds(600);
        /// Time taken to reach an action's pose, and to come back from it.
        Duration rampIn = std::chrono::milliseconds(450);
        Duration rampOut = std::chrono::milliseconds(400);
        /// Longest a pose is held when the screen does not move on.
        Duration holdAtMost = std::chrono::milliseconds(2500);
        /// Size of the camera frames.
        int frameWidth = 480;
        int frameHeight = 640;
    };

    /// The six actions the user knows how to perform.
    static constexpr std::array<std::string_view, 6> knownActions{"turn_left", "turn_right", "look_up",
                                                                  "look_down", "blink",     "smile"};

    /// A user in front of `camera` who reads `controller`'s screen; both, and `loop`, must
    /// outlive the user.
    SimulatedUser(MainLoop& loop, const LivenessController& controller, ScriptedCamera& camera)
        : SimulatedUser(loop, controller, camera, Options{}) {}
    SimulatedUser(MainLoop& loop, const LivenessController& controller, ScriptedCamera& camera, Options options)
        : loop_(loop),
          controller_(controller),
          camera_(camera),
          options_(options),
          renderer_(options.frameWidth, options.frameHeight) {
        for (std::size_t k = 0; k < knownActions.size(); ++k) titles_[k] = actionTitle(knownActions[k]);
    }

    ~SimulatedUser() { stop(); }

    SimulatedUser(const SimulatedUser&) = delete;
    SimulatedUser& operator=(const SimulatedUser&) = delete;

    /// Steps in front of the camera: frames start now. Call after the controller's `begin()`.
    void start() {
        stop();
        startedAt_ = loop_.steadyNow();
        scheduleFrame(Duration::zero());
    }

    /// Walks away: no more frames.
    void stop() {
        if (timer_) loop_.cancel(timer_);
        timer_ = {};
    }

    /// Actions the user has started to perform, retries included.
    int gesturesPerformed() const { return gestures_; }
    /// The face of the last frame.
    const FaceState& lastFace() const { return lastFace_; }
    /// The renderer, for its statistics.
    const FaceRenderer& renderer() const { return renderer_; }

private:
    /// One performance of an action.
    struct Gesture {
        std::string action;
        LoopTime startedAt;
        std::int64_t passTickAtStart = 0;
        std::optional<LoopTime> releasedAt;
        float amountAtRelease = 0;
    };

    void scheduleFrame(Duration delay) {
        timer_ = loop_.postDelayed(delay, [this] {
            timer_ = {};
            frame();
            scheduleFrame(options_.framePeriod);
        });
    }

    static double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

    /// 0 to 1 with a soft start and end.
    static float ease(double t) {
        const double x = std::clamp(t, 0.0, 1.0);
        return static_cast<float>(x * x * (3 - 2 * x));
    }

    /// The action the title asks for, if the user knows it.
    std::optional<std::string> requestedAction() const {
        if (controller_.phase.get() != Phase::action) return std::nullopt;
        const std::string& big = controller_.big.get();
        for (std::size_t k = 0; k < knownActions.size(); ++k) {
            if (big == titles_[k]) return std::string(knownActions[k]);
        }
        return std::nullopt;
    }

    /// How far into an action's pose the user is now, 0 to 1 (blink: how closed the eyes are).
    float amount(const Gesture& g, LoopTime now) const {
        if (g.action == "blink") {
            // Closes in 80 ms, stays closed 120 ms, opens in 100 ms.
            const double ms = seconds(now - g.startedAt - options_.reaction) * 1000;
            if (ms < 0) return 0;
            if (ms < 80) return ease(ms / 80);
            if (ms < 200) return 1;
            return 1 - ease((ms - 200) / 100);
        }
        if (g.releasedAt) return g.amountAtRelease * (1 - ease(seconds(now - *g.releasedAt) / seconds(options_.rampOut)));
        return ease(seconds(now - g.startedAt - options_.reaction) / seconds(options_.rampIn));
    }

    bool finished(const Gesture& g, LoopTime now) const {
        if (g.action == "blink") return now - g.startedAt >= options_.reaction + std::chrono::milliseconds(300);
        return g.releasedAt && now - *g.releasedAt >= options_.rampOut;
    }

    /// Follows the screen: starts, releases and ends gestures.
    void followScreen(LoopTime now) {
        const auto asked = requestedAction();
        if (gesture_) {
            const bool movedOn = controller_.passTick.get() != gesture_->passTickAtStart || asked != gesture_->action;
            const bool heldTooLong = now - gesture_->startedAt > options_.reaction + options_.rampIn + options_.holdAtMost;
            if (!gesture_->releasedAt && gesture_->action != "blink" && (movedOn || heldTooLong)) {
                gesture_->amountAtRelease = amount(*gesture_, now);
                gesture_->releasedAt = now;
            }
            if (finished(*gesture_, now)) gesture_.reset();
        }
        if (!gesture_ && asked) {
            gesture_ = Gesture{*asked, now, controller_.passTick.get(), std::nullopt, 0};
            ++gestures_;
        }
    }

    /// Where the face is now: coming into view, settling into the oval, then resting with a
    /// slight sway, plus the pose of the current gesture.
    FaceState faceAt(LoopTime now) const {
        FaceState face;
        const Duration since = now - startedAt_;
        if (since < options_.outOfView) return face;
        face.present = true;

        const float s = ease(seconds(since - options_.outOfView) / seconds(options_.settle));
        const double t = seconds(since);
        constexpr double twoPi = 6.283185307179586;
        // Nobody holds perfectly still: a slow sway with a quicker tremor on top.
        const auto wave = [t](double period) { return static_cast<float>(std::sin(twoPi * t / period)); };
        face.cx = 0.70f + (0.5f - 0.70f) * s + 0.012f * wave(3.1) + 0.006f * wave(0.53);
        face.cy = 0.58f + (0.5f - 0.58f) * s + 0.009f * wave(4.3) + 0.005f * wave(0.61);
        face.coverage = 0.16f + (0.30f - 0.16f) * s + 0.006f * wave(3.9);
        face.yaw = 1.5f * wave(2.7) + 0.6f * wave(0.47);
        face.pitch = 1.0f * wave(3.7) + 0.5f * wave(0.71);

        if (gesture_) {
            const float a = amount(*gesture_, now);
            const std::string& act = gesture_->action;
            if (act == "turn_left") face.yaw -= 25 * a;
            if (act == "turn_right") face.yaw += 25 * a;
            if (act == "look_up") face.pitch += 20 * a;
            if (act == "look_down") face.pitch -= 20 * a;
            if (act == "blink") face.eyeOpen = 1 - 0.9f * a;
            if (act == "smile") face.smile = 0.8f * a;
            // A turning head carries the face box a little with it.
            face.cx += 0.03f * face.yaw / 25;
        }
        return face;
    }

    void frame() {
        const LoopTime now = loop_.steadyNow();
        followScreen(now);
        lastFace_ = faceAt(now);
        // A stopped camera takes no frames (the session is submitting, or over): none is drawn.
        if (camera_.running()) camera_.pushFrame(lastFace_, renderer_.frame(lastFace_, controller_.flashColor.get()));
    }

    MainLoop& loop_;
    const LivenessController& controller_;
    ScriptedCamera& camera_;
    Options options_;
    FaceRenderer renderer_;
    std::array<std::string, knownActions.size()> titles_;
    LoopTime startedAt_{};
    TimerId timer_;
    std::optional<Gesture> gesture_;
    FaceState lastFace_;
    int gestures_ = 0;
};

}  // namespace kestrovan::demo
