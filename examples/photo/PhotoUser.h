#pragma once
// A person in front of the animated-photo camera who follows what the capture screen shows.

#include "examples/photo/Performance.h"

#include "KestrovanLive/platform/random/ScriptedRandom.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/session/LivenessController.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan::photo {

/// Who is in front of the camera, and how they behave.
enum class Scenario {
    cooperative,      ///< does what the screen asks
    wrongWayFirst,    ///< turns the wrong way at the first turn, sees the screen object, then turns the asked way
    leavesMidAction,  ///< walks out of the picture during the first action and comes back a little later
    stillPhotograph,  ///< a photograph held up in the oval: nothing in it moves
    screenReplay,     ///< a screen that plays the user back, who does what the screen asks
    twoFaces,         ///< a second person beside the user, who steps away when the screen asks for one face
    darkRoom,         ///< starts in a dark room and turns the light on when the screen says it is too dark
};

/// The scenario's name on the command line ("cooperative", "wrong-way", "leaves", "still-photo",
/// "screen-replay", "two-faces", "dark-room"), and back.
std::string_view scenarioName(Scenario scenario);
std::optional<Scenario> parseScenario(std::string_view name);

/// The scene a scenario starts with: where the person is, who else is there, the light.
SceneShot startingScene(Scenario scenario);

/// Plays the person. Looks at the screen every `glance` and reads only what a person reads
/// there: the phase (which screen it is), the title, the arrow, whether the hint turned red
/// (`wrong`) and the flash colour. A change of any of them is acted on after a human reaction
/// time (300 to 600 ms, drawn anew for each change), and every movement takes the time a
/// person takes (0.35 to 1 s). No clock decides what happens: the person only reacts to the
/// screen, so a session on a slow machine goes the same way, only slower.
///
/// Positioning: comes into view off-centre and too far away, then follows the titles (closer,
/// back, centre, face forward). Hold and flashes: keeps still. Actions: turns 25 to 28 degrees
/// or looks 18 to 21 degrees the way the arrow shows, blinks (lids down in about 0.1 s,
/// closed for about 0.3 s) or smiles, holds the pose until the screen moves on, and tries
/// again when nothing happens for a while (about 2.5 s; a blink after about 1.3 s). A red
/// hint during a turn makes them turn the other way. Random choices come from `seed`, so a
/// run can be repeated.
///
/// Runs on the controller's loop; the loop, the controller and the performance must
/// outlive the user.
class PhotoUser {
public:
    using Phase = LivenessController::Phase;

    struct Options {
        Scenario scenario = Scenario::cooperative;
        std::uint64_t seed = 1;
        /// How often the person looks at the screen.
        Duration glance = std::chrono::milliseconds(40);
    };

    /// Something the scenario made happen, at the loop's time.
    struct Event {
        LoopTime at;
        std::string what;  ///< "entered", "turned the wrong way", "saw the red hint", "left the picture", "came back", "second person left", "light on"
    };

    PhotoUser(MainLoop& loop, const LivenessController& controller, Performance& performance, Options options);
    ~PhotoUser();

    PhotoUser(const PhotoUser&) = delete;
    PhotoUser& operator=(const PhotoUser&) = delete;

    /// Steps up to the camera. Call after the controller's `begin()`.
    void start();
    /// Walks away: the user does nothing more.
    void stop();

    /// Actions the user has started to perform, retries included.
    int gestures() const noexcept { return gestures_; }
    const std::vector<Event>& events() const noexcept { return events_; }
    /// Whether the scenario's event `what` has happened.
    bool happened(std::string_view what) const;

private:
    /// What the person sees on the screen.
    struct Screen {
        Phase phase = Phase::position;
        std::string big;
        std::optional<std::string> dir;
        bool wrong = false;
        bool flash = false;
        friend bool operator==(const Screen&, const Screen&) = default;
    };
    /// The action being performed.
    struct Gesture {
        std::string action;
        std::string title;
        bool wrongWay = false;
        LoopTime posedAt{};  // when the pose is reached (blink: when it is over)
        /// When to try again if the screen has not moved on.
        std::optional<LoopTime> retryAt;
        /// Back at rest, waiting to try again.
        bool resting = false;
    };

    Screen look() const;
    void glance();
    void react(const Screen& screen);
    void position(const Screen& screen);
    void act(const Screen& screen);
    void keepTrying(LoopTime now);
    void perform(const std::string& action, bool wrongWay);
    /// Back to rest (the pose, not a blink under way); how long it takes.
    Duration restPose();
    /// Back to rest, and no action in hand.
    void relax();
    void note(std::string what);
    std::optional<std::string> actionOf(const Screen& screen) const;
    Duration reaction();
    Duration movement(int lowMs, int highMs);
    LoopTime now() const { return loop_.steadyNow(); }
    Performance::Clock::duration steady(Duration d) const;

    MainLoop& loop_;
    const LivenessController& controller_;
    Performance& performance_;
    const Options options_;
    SeededRandom random_;
    TimerId timer_;
    bool running_ = false;

    Screen seen_;
    std::optional<LoopTime> reactAt_;
    std::optional<Gesture> gesture_;
    bool wrongWayUsed_ = false;
    bool leftOnce_ = false;
    std::optional<LoopTime> comeBackAt_;
    std::optional<LoopTime> enterAt_;
    int gestures_ = 0;
    std::vector<Event> events_;
};

}  // namespace kestrovan::photo
