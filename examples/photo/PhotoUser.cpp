/*
 * Turns what the capture screen shows into movements of an animated face. glance() is a timer that
 * renews itself: it reads the controller's published values and, when they differ from the last
 * look, sets a delayed reaction, which react() passes to position(), act() or relax(). Those set
 * targets on the channels of the shared Performance, and keepTrying() repeats a gesture the screen
 * has not answered. Waits are measured in loop time, while Performance is asked with its own
 * clock.
 */
#include "examples/photo/PhotoUser.h"

#include "examples/photo/Draws.h"

#include "KestrovanLive/capture/LightingAnalyzer.h"
#include "KestrovanLive/session/ActionTexts.h"
#include "KestrovanLive/shared/Localization.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace kestrovan::photo {

namespace {

using namespace std::chrono_literals;
using Channel = Performance::Channel;

constexpr std::array<std::pair<Scenario, std::string_view>, 7> kNames{{
    {Scenario::cooperative, "cooperative"},
    {Scenario::wrongWayFirst, "wrong-way"},
    {Scenario::leavesMidAction, "leaves"},
    {Scenario::stillPhotograph, "still-photo"},
    {Scenario::screenReplay, "screen-replay"},
    {Scenario::twoFaces, "two-faces"},
    {Scenario::darkRoom, "dark-room"},
}};

/// Out of the picture, to the user's right.
constexpr double kAway = 1.5;

bool isTurn(const std::string& action) { return action == "turn_left" || action == "turn_right"; }

// The margin of 0.2 on both sides still counts a face whose centre is just past the edge; kAway,
// at 1.5, is well outside.
bool inView(double cx) { return cx > -0.2 && cx < 1.2; }

}  // namespace

std::string_view scenarioName(Scenario scenario) {
    for (const auto& [s, name] : kNames) {
        if (s == scenario) return name;
    }
    return "cooperative";
}

std::optional<Scenario> parseScenario(std::string_view name) {
    for (const auto& [s, n] : kNames) {
        if (n == name) return s;
    }
    return std::nullopt;
}

SceneShot startingScene(Scenario scenario) {
    SceneShot scene;
    if (scenario == Scenario::stillPhotograph) return scene;  // held up in the oval from the start
    // Not in view yet, off to the side and too far away once the phone is up.
    scene.cx = kAway;
    scene.cy = 0.56;
    scene.size = 0.62;
    if (scenario == Scenario::twoFaces) scene.second = SecondFace{.cx = 0.84, .cy = 0.27, .size = 0.7};
    if (scenario == Scenario::darkRoom) scene.lighting = Lighting::dark;
    if (scenario == Scenario::screenReplay) scene.screenReplay = true;
    return scene;
}

PhotoUser::PhotoUser(MainLoop& loop, const LivenessController& controller, Performance& performance, Options options)
    : loop_(loop), controller_(controller), performance_(performance), options_(options), random_(options.seed) {}

PhotoUser::~PhotoUser() { stop(); }

void PhotoUser::start() {
    // Cancels the timer of an earlier start, so that two chains of glances never run side by side.
    stop();
    running_ = true;
    if (options_.scenario == Scenario::stillPhotograph) {
        performance_.setStill(true);
    } else {
        enterAt_ = now() + millisecondsBetween(random_, 400, 700);  // raising the phone
    }
    timer_ = loop_.postDelayed(Duration::zero(), [this] { glance(); });
}

void PhotoUser::stop() {
    running_ = false;
    if (timer_) loop_.cancel(timer_);
    timer_ = {};
}

bool PhotoUser::happened(std::string_view what) const {
    return std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.what == what; });
}

void PhotoUser::note(std::string what) { events_.push_back({now(), std::move(what)}); }

Duration PhotoUser::reaction() { return millisecondsBetween(random_, 300, 600); }

Duration PhotoUser::movement(int lowMs, int highMs) { return millisecondsBetween(random_, lowMs, highMs); }

Performance::Clock::duration PhotoUser::steady(Duration d) const {
    return std::chrono::duration_cast<Performance::Clock::duration>(d);
}

PhotoUser::Screen PhotoUser::look() const {
    // Only the presence of a flash colour is kept, so a change from one colour to another is no
    // new screen and draws no reaction.
    return {controller_.phase.get(), controller_.big.get(), controller_.dir.get(), controller_.wrong.get(),
            controller_.flashColor.get().has_value()};
}

void PhotoUser::glance() {
    timer_ = {};
    if (!running_) return;
    const LoopTime t = now();
    const auto clock = Performance::Clock::now();

    if (enterAt_ && t >= *enterAt_) {
        enterAt_.reset();
        const Duration walk = movement(600, 800);
        performance_.moveTo(Channel::cx, 0.72, steady(walk));
        note("entered");
    }
    if (comeBackAt_ && t >= *comeBackAt_) {
        comeBackAt_.reset();
        performance_.moveTo(Channel::cx, uniformBetween(random_, 0.48, 0.52), steady(movement(700, 900)));
        performance_.moveTo(Channel::cy, uniformBetween(random_, 0.48, 0.52), steady(movement(700, 900)));
        note("came back");
        // While away, react() drops what it is given, so a prompt that stayed the same would go
        // unanswered. Clearing seen_ makes it count as a change.
        seen_ = {};  // looks at the screen afresh
    }
    // The second face is removed only when its walk has ended, so it slides out of the picture.
    // The event log serves as the state here, which ties these strings to the ones position()
    // notes.
    if (happened("second person leaving") && !happened("second person left") &&
        !performance_.moving(Channel::secondCx, clock)) {
        performance_.setSecondFace(std::nullopt);
        note("second person left");
    }

    const Screen screen = look();
    if (!(screen == seen_)) {
        seen_ = screen;
        // A further change replaces a pending reaction, and only the latest screen is acted on.
        // With a change at 1000 ms and a draw of 400, the reaction is due at 1400; another change
        // at 1200 with a draw of 500 moves it to 1700.
        reactAt_ = t + reaction();
    }
    if (reactAt_ && t >= *reactAt_) {
        reactAt_.reset();
        react(seen_);
    }
    // No retry while a reaction is pending, since the screen has already moved on from what the
    // gesture answered.
    if (!reactAt_) keepTrying(t);
    timer_ = loop_.postDelayed(options_.glance, [this] { glance(); });
}

void PhotoUser::react(const Screen& screen) {
    if (options_.scenario == Scenario::stillPhotograph) return;  // a photograph does nothing
    if (comeBackAt_ || enterAt_) return;                         // not in front of the screen
    switch (screen.phase) {
        case Phase::position: position(screen); break;
        case Phase::action: act(screen); break;
        default: relax(); break;  // hold still for the hold, the flashes and the end
    }
}

void PhotoUser::position(const Screen& screen) {
    relax();
    const auto clock = Performance::Clock::now();
    const std::string& big = screen.big;
    if (big == localized("move_closer") || big == localized("move_back")) {
        // Both titles lead to the same absolute size, which works from either side: a start at
        // 0.62 grows to about 1, and a face that is too large shrinks to it.
        performance_.moveTo(Channel::size, uniformBetween(random_, 0.96, 1.06), steady(movement(700, 1000)));
    } else if (big == localized("center_face")) {
        const double x = options_.scenario == Scenario::twoFaces ? 0.42 : 0.5;  // making room for the other
        performance_.moveTo(Channel::cx, x + uniformBetween(random_, -0.02, 0.02), steady(movement(500, 800)));
        performance_.moveTo(Channel::cy, uniformBetween(random_, 0.48, 0.52), steady(movement(500, 800)));
    } else if (big == localized("look_at_camera")) {
        // A face already in view needs no step, because relax() above has turned it to the front.
        if (!inView(performance_.value(Channel::cx, clock))) {
            performance_.moveTo(Channel::cx, uniformBetween(random_, 0.48, 0.52), steady(movement(600, 800)));
        }
    } else if (big == localized("one_face")) {
        if (options_.scenario == Scenario::twoFaces && !happened("second person leaving")) {
            performance_.moveTo(Channel::secondCx, 1.8, steady(movement(700, 900)));
            note("second person leaving");
        }
    } else if (options_.scenario == Scenario::darkRoom && !happened("light on")) {
        for (const auto verdict : {LightingAnalyzer::Verdict::dark, LightingAnalyzer::Verdict::dimFace}) {
            if (big == verdictTitle(verdict)) {
                performance_.setLighting(Lighting::normal);
                note("light on");
            }
        }
    }
}

std::optional<std::string> PhotoUser::actionOf(const Screen& screen) const {
    // An arrow settles the action before the title is read; blink and smile are known by their
    // titles alone. No value means that nothing is asked for yet.
    if (screen.phase != Phase::action) return std::nullopt;
    if (screen.dir == "left") return "turn_left";
    if (screen.dir == "right") return "turn_right";
    if (screen.dir == "up") return "look_up";
    if (screen.dir == "down") return "look_down";
    for (const char* action : {"blink", "smile"}) {
        if (screen.big == actionTitle(action)) return std::string(action);
    }
    return std::nullopt;
}

void PhotoUser::act(const Screen& screen) {
    const auto action = actionOf(screen);
    if (!action) {
        relax();  // getting ready, or starting over
        return;
    }
    if (options_.scenario == Scenario::leavesMidAction && !leftOnce_) {
        leftOnce_ = true;
        relax();
        performance_.moveTo(Channel::cx, kAway, steady(movement(450, 600)));
        // Counted from the first step away, not from being gone: with a walk of 500 ms and a draw
        // of 2000, the person spends 1500 ms out at the side.
        comeBackAt_ = now() + millisecondsBetween(random_, 1500, 2500);
        note("left the picture");
        return;
    }
    // The same action under the same title is the prompt already being answered, so a change of
    // the hint alone must not restart it. The corrected turn clears wrongWay, so a hint that stays
    // red does not trigger another.
    if (gesture_ && gesture_->action == *action && gesture_->title == screen.big) {
        if (screen.wrong && gesture_->wrongWay) {
            note("saw the red hint");
            perform(*action, false);
        }
        return;  // already doing it
    }
    const bool wrongWay = options_.scenario == Scenario::wrongWayFirst && !wrongWayUsed_ && isTurn(*action);
    if (wrongWay) {
        wrongWayUsed_ = true;
        note("turned the wrong way");
    }
    perform(*action, wrongWay);
}

void PhotoUser::perform(const std::string& action, bool wrongWay) {
    ++gestures_;
    const LoopTime t = now();
    Gesture gesture;
    gesture.action = action;
    // Taken from seen_, so seen_ must still hold the screen that asked for this action; act()
    // compares the title later to tell a new prompt from the current one.
    gesture.title = seen_.big;
    gesture.wrongWay = wrongWay;
    if (isTurn(action) || action == "look_up" || action == "look_down") {
        const Duration move = movement(350, 600);
        if (isTurn(action)) {
            // Left is negative, and a wrong way flips the sign: turn_left done wrongly gives -1 *
            // -1 = 1, a yaw of 25 to 28 to the right.
            const double sign = (action == "turn_left" ? -1.0 : 1.0) * (wrongWay ? -1.0 : 1.0);
            performance_.moveTo(Channel::yaw, sign * uniformBetween(random_, 25, 28), steady(move));
        } else {
            const double sign = action == "look_up" ? 1.0 : -1.0;
            performance_.moveTo(Channel::pitch, sign * uniformBetween(random_, 18, 21), steady(move));
        }
        gesture.posedAt = t + move;
        // The patience starts when the pose is reached: a move of 500 ms and a draw of 2500 put
        // the retry 3000 ms after the start.
        gesture.retryAt = gesture.posedAt + millisecondsBetween(random_, 2200, 2800);
    } else if (action == "blink") {
        const Duration close = movement(80, 110), shut = movement(250, 350), open = movement(120, 160);
        // The last step opens the eyes again, so a blink ends by itself and can be repeated
        // without a rest.
        performance_.animate(Channel::eyesClosed, {{steady(close), 1}, {steady(shut), 1}, {steady(open), 0}});
        gesture.posedAt = t + close + shut + open;
        gesture.retryAt = gesture.posedAt + millisecondsBetween(random_, 900, 1300);
    } else {  // smile
        const Duration move = movement(350, 500);
        performance_.moveTo(Channel::smile, 1, steady(move));
        gesture.posedAt = t + move;
        gesture.retryAt = gesture.posedAt + millisecondsBetween(random_, 2200, 2800);
    }
    gesture_ = gesture;
}

void PhotoUser::keepTrying(LoopTime t) {
    if (!gesture_ || !gesture_->retryAt || t < *gesture_->retryAt) return;
    if (actionOf(seen_) != gesture_->action) return;
    // Nothing happened: a blink again; any other pose back to rest first, then again.
    const std::string action = gesture_->action;
    // A retry goes the asked way, even after a wrong turn that brought no red hint.
    if (action == "blink" || gesture_->resting) {
        perform(action, false);
        return;
    }
    const Duration back = restPose();
    // The gesture is kept during the rest, so act() still sees the prompt as in hand. Once the new
    // deadline passes, the branch above performs it again: 400 ms back plus a pause of 500 gives
    // 900 ms.
    gesture_->resting = true;
    gesture_->retryAt = t + back + millisecondsBetween(random_, 400, 700);
}

Duration PhotoUser::restPose() {
    const auto clock = Performance::Clock::now();
    // Drawn even when nothing has to move, so the number of random draws does not depend on where
    // the channels happen to be.
    const Duration back = movement(350, 450);
    for (const Channel c : {Channel::yaw, Channel::pitch, Channel::smile}) {
        // The value alone is not enough: a channel that has just left 0 still reads 0 but is
        // heading for a pose. The eyes are left out, as a blink under way finishes on its own.
        if (performance_.value(c, clock) != 0 || performance_.moving(c, clock)) performance_.moveTo(c, 0, steady(back));
    }
    return back;
}

void PhotoUser::relax() {
    restPose();
    gesture_.reset();
}

}  // namespace kestrovan::photo
