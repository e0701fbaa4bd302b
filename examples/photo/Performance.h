#pragma once
// What a person in front of the camera does over time, for the camera to film.

#include "examples/photo/SceneShot.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrovan::photo {

/// The movements of the person (and of a second person, the light and the screen) as
/// curves in time: the user's side sets where each quantity goes and how fast, the camera's
/// side asks what the scene looks like at any moment. Each movement eases in and out. On
/// top of it the person sways a little, as nobody holds still, unless the scene is a still
/// picture.
///
/// Thread-safe: the simulated user writes on the main loop, the camera reads on its capture
/// thread.
class Performance {
public:
    using Clock = std::chrono::steady_clock;

    /// The quantities that move (see SceneShot and FacePose).
    enum class Channel { yaw, pitch, eyesClosed, smile, cx, cy, size, secondCx };
    static constexpr std::size_t channelCount = 8;

    /// One leg of a movement: ease to `to` over `over`.
    struct Step {
        Clock::duration over;
        double to = 0;
    };

    /// The person at `rest` (a scene with its positions and lighting); `seed` sets the sway.
    Performance(const SceneShot& rest, std::uint64_t seed);

    /// From where `channel` is now, through the steps in turn.
    void animate(Channel channel, std::initializer_list<Step> steps);
    void moveTo(Channel channel, double to, Clock::duration over) { animate(channel, {{over, to}}); }
    /// Where `channel` is (or is going to be) at `time`, without sway.
    double value(Channel channel, Clock::time_point time) const;
    /// Whether `channel` is still moving at `time`.
    bool moving(Channel channel, Clock::time_point time) const;

    /// A second person beside the user (their position's x is the `secondCx` channel), or
    /// none.
    void setSecondFace(std::optional<SecondFace> face);
    void setLighting(Lighting lighting);
    void setScreenLight(std::optional<ScreenLight> light);
    void setScreenReplay(bool replay);
    /// A still picture: no sway (the channels still move when told).
    void setStill(bool still);

    /// The scene at `time`.
    SceneShot at(Clock::time_point time) const;

private:
    struct Key {
        Clock::time_point time;
        double value;
    };
    struct Wave {
        double amplitude, period, phase;
    };

    double valueLocked(Channel channel, Clock::time_point time) const;
    double sway(Channel channel, double seconds) const;

    const Clock::time_point origin_;
    mutable std::mutex lock_;
    std::array<std::vector<Key>, channelCount> keys_;
    std::array<std::array<Wave, 2>, channelCount> sway_{};
    SceneShot scene_;
    bool still_ = false;
};

}  // namespace kestrovan::photo
