#pragma once
// What the Qt suites of the screens share: the application, waits on explicit conditions,
// and a scripted platform for sessions run inside the Qt event loop.

#include "KestrovanLive/capture/ScriptedCamera.h"
#include "KestrovanLive/platform/display/RecordingBrightness.h"
#include "KestrovanLive/platform/display/RecordingIdleTimer.h"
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

/// The platform of a session in tests: a scripted camera, a phone at rest, keys in memory,
/// a seeded random source; a recording screen brightness and idle timer for the screen.
/// Outlives the controllers made on it.
struct ScriptedPlatform {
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
        return env;
    }
};

}  // namespace kestrovan::test
