#pragma once
// The brightness assist: while the capture screen is shown, the screen's own light is
// raised when the face is too dark, lowered when it is overexposed, held at full during
// the challenges, and given back when the screen goes.

#include "KestrovanLive/platform/display/ScreenBrightness.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kestrovan {

/// Adjusts `screen` from the face brightness on a 1/45 s tick of the main loop. Created
/// stopped; `start` reads the user's brightness and begins, `stop` ends and restores it.
/// Main thread; the loop and the screen must outlive it.
class BrightnessController {
public:
    /// The current face brightness, 0..255, or a negative value when unknown.
    using LumaReading = std::function<float()>;
    using FlagReading = std::function<bool()>;

    /// Face brightness below which the screen is raised.
    static constexpr float DARK = 100;
    /// Face brightness at or above which raising stops.
    static constexpr float GOOD = 135;
    /// Face brightness at or above which the screen is lowered.
    static constexpr float OVER = 238;
    /// Brightness change per decision.
    static constexpr double step = 0.15;
    /// Fraction of the remaining distance covered per tick.
    static constexpr double smooth = 0.18;
    /// Ticks between two decisions.
    static constexpr std::int64_t decisionEveryTicks = 9;
    /// The tick: 1/45 s.
    static constexpr Duration tickInterval{22'222'222};

    /// Stores the readings; touches nothing. `illuminating`: the session is in the
    /// illumination step; `inChallenge`: in the hold, an action, the illumination or the
    /// submission.
    BrightnessController(MainLoop& loop, ScreenBrightness& screen, LumaReading luma, FlagReading illuminating,
                         FlagReading inChallenge);
    /// Withdraws the tick; does not restore the brightness (`stop` does).
    ~BrightnessController();

    BrightnessController(const BrightnessController&) = delete;
    BrightnessController& operator=(const BrightnessController&) = delete;

    /// Reads the screen's brightness as the user's, aims at it and starts the tick.
    void start();
    /// Stops the tick and sets the screen back to the user's brightness. Only when active.
    void stop();

    // State, read-only.

    bool active() const noexcept { return active_; }
    /// The user's brightness, restored at stop.
    double original() const noexcept { return original_; }
    /// The brightness aimed at.
    double target() const noexcept { return target_; }
    /// The brightness last applied.
    double current() const noexcept { return current_; }
    /// The last decision raised the brightness.
    bool raising() const noexcept { return raising_; }
    /// Face brightness at the last raise; -1 before any.
    float faceAtLastRaise() const noexcept { return faceAtLastRaise_; }
    /// Ticks since start outside the challenges.
    std::int64_t tick() const noexcept { return tick_; }

private:
    void scheduleTick();
    void onTick();
    void decide(float luma);

    MainLoop& loop_;
    ScreenBrightness& screen_;
    double original_ = 1.0;
    double target_ = 1.0;
    double current_ = 1.0;
    TimerId timer_;
    bool active_ = false;
    bool raising_ = false;
    float faceAtLastRaise_ = -1;
    std::int64_t tick_ = 0;
    LumaReading luma_;
    FlagReading illuminating_;
    FlagReading inChallenge_;
    /// The tick holds this weakly, so a tick queued before destruction does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kestrovan
