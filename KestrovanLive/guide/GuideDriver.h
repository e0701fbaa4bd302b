#pragma once
// Chooses the guide's frame while a head movement is asked for: scrubs the movement's clip
// with the action's progress, or plays it as a demonstration loop while the user makes no
// progress or moves the wrong way, smoothing the position so the head never jumps within
// a clip.

#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kestrovan {

/// One per capture screen, shared by the screen that feeds it and the view that asks it
/// for frames. Main thread only. The screen sets `dir`, `progress` and `wrong`; the other
/// fields are the driver's own state, changed only by `frameIndex`.
class GuideDriver {
public:
    /// Frame numbers of one direction's clip in the animation.
    struct Clip {
        double start;
        double peak;
        double loopEnd;
    };

    /// "right" 90/120/198, "left" 240/276/342, "up" 396/420/498, "down" 540/576/654.
    static const std::map<std::string, Clip, std::less<>>& clipTable();

    /// Frames per second of the demonstration loop.
    static constexpr double demoRate = 26;
    /// Frames the loop holds its last frame before starting again (0.7 s).
    static constexpr double demoHold = 18.2;
    /// Progress up to this is "no progress": the loop plays.
    static constexpr double scrubThreshold = 0.08;
    /// Longest time step taken between two requests, in seconds.
    static constexpr double maxStep = 0.1;
    /// Smoothing rate: each request moves min(dt × rate, 1) of the way to the target.
    static constexpr double smoothing = 9;

    /// The frame to draw at `now`: the smoothed position truncated toward zero (not yet
    /// limited to the animation's length). Updates `last`, `pos`, `demo` and `clock`. A
    /// `dir` outside `clipTable()` only advances `clock` and returns the position.
    std::int64_t frameIndex(LoopTime now);

    /// Direction to show: "right", "left", "up" or "down".
    std::optional<std::string> dir;
    /// The action's progress, 0 to 1.
    double progress = 0;
    /// The user moves the wrong way.
    bool wrong = false;

    /// The direction whose clip is loaded.
    std::optional<std::string> last;
    /// The smoothed frame position.
    double pos = 84;
    /// Seconds of demonstration loop played in the current clip.
    double demo = 0;
    /// Time of the previous request.
    std::optional<LoopTime> clock;
};

}  // namespace kestrovan
