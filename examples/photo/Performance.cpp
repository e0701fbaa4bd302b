/*
 * Turns requests to move a scene's quantities into eased curves over time, and samples them into a
 * complete SceneShot for a given moment. animate replaces a channel's timed keys, valueLocked
 * interpolates between them, and at combines the results with the sway and the scene's other
 * settings. Keys, scene and still flag share one non-recursive mutex, so code already holding it
 * must call valueLocked and never value.
 */
#include "examples/photo/Performance.h"

#include "examples/photo/Draws.h"

#include "KestrovanLive/platform/random/ScriptedRandom.h"

#include <algorithm>
#include <cmath>

namespace kestrovan::photo {

namespace {

std::size_t indexOf(Performance::Channel channel) { return static_cast<std::size_t>(channel); }

double ease(double t) {
    const double x = std::clamp(t, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

}  // namespace

Performance::Performance(const SceneShot& rest, std::uint64_t seed) : origin_(Clock::now()), scene_(rest) {
    // This array and the amplitude tables below are indexed by Channel, so their order must follow
    // the enum's.
    const double start[channelCount] = {rest.face.yaw, rest.face.pitch, rest.face.eyesClosed, rest.face.smile,
                                        rest.cx,       rest.cy,         rest.size,
                                        rest.second ? rest.second->cx : 1.5};
    // One key at the origin keeps each list non-empty, which front() and back() rely on.
    for (std::size_t c = 0; c < channelCount; ++c) keys_[c].push_back({origin_, start[c]});
    // A slow sway with a quicker tremor on top: degrees for the angles, frame fractions for
    // the position, a share of the size.
    SeededRandom random(seed);
    const double slow[channelCount] = {1.0, 0.7, 0, 0, 0.006, 0.005, 0.008, 0.004};
    const double quick[channelCount] = {0.35, 0.3, 0, 0, 0.002, 0.002, 0.002, 0.001};
    for (std::size_t c = 0; c < channelCount; ++c) {
        // The draws run in a fixed order, even for channels of zero amplitude; reordering them
        // would change the sway a seed gives.
        sway_[c][0] = {slow[c], uniformBetween(random, 2.5, 4.5), uniformBetween(random, 0, 2 * M_PI)};
        sway_[c][1] = {quick[c], uniformBetween(random, 0.45, 0.75), uniformBetween(random, 0, 2 * M_PI)};
    }
}

void Performance::animate(Channel channel, std::initializer_list<Step> steps) {
    const Clock::time_point now = Clock::now();
    std::lock_guard guard(lock_);
    auto& keys = keys_[indexOf(channel)];
    const double from = valueLocked(channel, now);
    // The new movement starts from where the channel is now; what was planned gives way.
    keys.clear();
    keys.push_back({now, from});
    Clock::time_point at = now;
    for (const Step& step : steps) {
        // Durations add up: steps of 200 ms and 300 ms end 200 ms and 500 ms from now.
        at += step.over;
        keys.push_back({at, step.to});
    }
}

double Performance::value(Channel channel, Clock::time_point time) const {
    std::lock_guard guard(lock_);
    return valueLocked(channel, time);
}

bool Performance::moving(Channel channel, Clock::time_point time) const {
    std::lock_guard guard(lock_);
    return keys_[indexOf(channel)].back().time > time;
}

double Performance::valueLocked(Channel channel, Clock::time_point time) const {
    const auto& keys = keys_[indexOf(channel)];
    // The starting value holds up to and including the first key's time. After a zero-length step
    // both keys share that time, so the new value shows only at later times.
    if (time <= keys.front().time) return keys.front().value;
    for (std::size_t k = 1; k < keys.size(); ++k) {
        if (time < keys[k].time) {
            const double span = std::chrono::duration<double>(keys[k].time - keys[k - 1].time).count();
            const double t = span > 0 ? std::chrono::duration<double>(time - keys[k - 1].time).count() / span : 1;
            return keys[k - 1].value + (keys[k].value - keys[k - 1].value) * ease(t);
        }
    }
    return keys.back().value;
}

// Reads still_, so the caller must hold the lock.
double Performance::sway(Channel channel, double seconds) const {
    if (still_) return 0;
    double sum = 0;
    for (const Wave& w : sway_[indexOf(channel)]) sum += w.amplitude * std::sin(2 * M_PI * seconds / w.period + w.phase);
    return sum;
}

void Performance::setSecondFace(std::optional<SecondFace> face) {
    std::lock_guard guard(lock_);
    // The cx passed in here doesn't last: at() overwrites it from the secondCx channel.
    scene_.second = face;
}

void Performance::setLighting(Lighting lighting) {
    std::lock_guard guard(lock_);
    scene_.lighting = lighting;
}

void Performance::setScreenLight(std::optional<ScreenLight> light) {
    std::lock_guard guard(lock_);
    scene_.screenLight = light;
}

void Performance::setScreenReplay(bool replay) {
    std::lock_guard guard(lock_);
    scene_.screenReplay = replay;
}

void Performance::setStill(bool still) {
    std::lock_guard guard(lock_);
    still_ = still;
}

SceneShot Performance::at(Clock::time_point time) const {
    std::lock_guard guard(lock_);
    const double seconds = std::chrono::duration<double>(time - origin_).count();
    const auto channel = [&](Channel c) { return valueLocked(c, time) + sway(c, seconds); };
    SceneShot shot = scene_;
    shot.face.yaw = channel(Channel::yaw);
    shot.face.pitch = channel(Channel::pitch);
    shot.face.eyesClosed = valueLocked(Channel::eyesClosed, time);
    shot.face.smile = valueLocked(Channel::smile, time);
    shot.cx = channel(Channel::cx);
    shot.cy = channel(Channel::cy);
    // Size sways in proportion, not by addition: 0.5 with a sway of 0.01 gives 0.505.
    shot.size = valueLocked(Channel::size, time) * (1 + sway(Channel::size, seconds));
    if (shot.second) shot.second->cx = channel(Channel::secondCx);
    shot.clock = seconds;
    return shot;
}

}  // namespace kestrovan::photo
