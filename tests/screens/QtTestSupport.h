#pragma once
// What the Qt suites of the screens share: the application, waits on explicit conditions,
// and a scripted platform for sessions run inside the Qt event loop.

#include "KestrovanLive/capture/ScriptedCamera.h"
#include "KestrovanLive/platform/display/RecordingBrightness.h"
#include "KestrovanLive/platform/display/RecordingIdleTimer.h"
#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/platform/location/LocationProvider.h"
#include "KestrovanLive/platform/random/ScriptedRandom.h"
#include "KestrovanLive/platform/sensors/ScriptedMotionSource.h"
#include "KestrovanLive/platform/store/KeyValueStore.h"
#include "KestrovanLive/session/ChallengeConfigCache.h"
#include "KestrovanLive/session/SessionEnvironment.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrovan::test {

/// Runs Qt's event loop until `condition` holds; whether it did. `limitMs` only bounds a
/// failing test: passing tests end as soon as the condition holds.
inline bool waitFor(const std::function<bool()>& condition, int limitMs = 20000) {
    return QTest::qWaitFor(condition, limitMs);
}

/// Delivers the events already queued (queued calls, deferred deletes), without waiting.
inline void drainEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

/// Makes `bundle` the host's main bundle for its life, then restores the empty one.
class MainBundleScope {
public:
    explicit MainBundleScope(std::shared_ptr<const HostBundle> bundle) { HostBundle::setMain(std::move(bundle)); }
    ~MainBundleScope() { HostBundle::setMain(nullptr); }
    MainBundleScope(const MainBundleScope&) = delete;
    MainBundleScope& operator=(const MainBundleScope&) = delete;
};

/// The platform of a session in tests: a scripted camera, a phone at rest, keys in memory,
/// a seeded random source; a recording screen brightness and idle timer for the screen; no
/// location service unless `makeLocation` makes one. Outlives the controllers made on it.
struct ScriptedPlatform {
    /// Makes the location service on the session's loop; empty: none.
    std::function<std::shared_ptr<LocationProvider>(MainLoop& loop)> makeLocation;
    /// The location service made for the last environment.
    std::shared_ptr<LocationProvider> location;
    std::shared_ptr<ScriptedCamera> camera;
    std::unique_ptr<ChallengeConfigCache> challengeCache;
    std::shared_ptr<RecordingBrightness> brightness = std::make_shared<RecordingBrightness>(0.5);
    std::shared_ptr<RecordingIdleTimer> idleTimer = std::make_shared<RecordingIdleTimer>(false);

    /// The environment for a controller on `loop` (which must be the loop of every call).
    SessionEnvironment environment(MainLoop& loop) {
        if (!camera) camera = std::make_shared<ScriptedCamera>(loop);
        if (!challengeCache) challengeCache = std::make_unique<ChallengeConfigCache>([&loop] { return loop.nowMs(); });
        auto motion = std::make_unique<ScriptedMotionSource>(true);
        motion->hold(DeviceMotion{});
        SessionEnvironment env;
        env.loop = &loop;
        env.makeCamera = [cam = camera](CameraEngine) -> std::shared_ptr<FaceCamera> { return cam; };
        env.motionSource = std::move(motion);
        env.random = std::make_shared<SeededRandom>(7);
        env.challengeCache = challengeCache.get();
        env.keys.store = std::make_shared<MemoryKeyValueStore>();
        location = makeLocation ? makeLocation(loop) : std::make_shared<UnavailableLocationProvider>();
        env.location = location;
        return env;
    }
};

}  // namespace kestrovan::test
