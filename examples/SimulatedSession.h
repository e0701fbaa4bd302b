#pragma once
// A liveness controller wired to a scripted camera with a simulated user in front of it:
// what a headless host (the session demo, the session benchmark) puts around the SDK.

#include "SimulatedUser.h"

#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/capture/ScriptedCamera.h"
#include "KestrovanLive/platform/random/RandomSource.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/platform/sensors/ScriptedMotionSource.h"
#include "KestrovanLive/platform/store/KeyValueStore.h"
#include "KestrovanLive/session/ChallengeConfigCache.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/SessionEnvironment.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <memory>
#include <utility>
#include <vector>

namespace kestrovan::demo {

/// One controller for one configuration on `loop`, with what this machine cannot give a
/// headless host replaced: the camera is a `ScriptedCamera` fed by a `SimulatedUser`, and
/// the phone rests still on a stand (a scripted motion source). Network path, location,
/// haptics and attestation are the machine's own; the result key is cached in memory
/// only, and the challenge configuration in a cache on the loop's clock. The loop must
/// outlive the session.
class SimulatedSession {
public:
    /// What the host chooses besides the configuration.
    struct Options {
        /// The random source of the plan, pauses and flash colours; null: the system's.
        std::shared_ptr<RandomSource> random;
        /// The media clock of recorded clips; empty: the steady clock, for real time. A
        /// virtual-time host passes its loop's clock.
        ClipRecorder::MediaClock clipClock;
        /// How the user behaves.
        SimulatedUser::Options user;
    };

    SimulatedSession(MainLoop& loop, KestrovanConfig config) : SimulatedSession(loop, std::move(config), Options{}) {}

    SimulatedSession(MainLoop& loop, KestrovanConfig config, Options options)
        : camera_(std::make_shared<ScriptedCamera>(loop)), challengeCache_([&loop] { return loop.nowMs(); }) {
        auto motion = std::make_unique<ScriptedMotionSource>(true);
        motion->hold(DeviceMotion{});

        SessionEnvironment env;
        env.loop = &loop;
        env.makeCamera = [camera = camera_](CameraEngine) -> std::shared_ptr<FaceCamera> { return camera; };
        env.motionSource = std::move(motion);
        env.random = std::move(options.random);
        env.challengeCache = &challengeCache_;
        env.keys.store = std::make_shared<MemoryKeyValueStore>();
        if (options.clipClock) {
            env.makeClipRecorder = [clock = options.clipClock] {
                ClipRecorder::Options clip;
                clip.clock = clock;
                clip.realTime = false;  // in virtual time the encoder must not drop frames
                return ClipRecorder::create(clip);
            };
        }

        controller_ = std::make_unique<LivenessController>(
            std::move(config), [this](const KestrovanResult& r) { results_.push_back(r); }, std::move(env));
        user_ = std::make_unique<SimulatedUser>(loop, *controller_, *camera_, options.user);
    }

    ~SimulatedSession() { end(); }

    SimulatedSession(const SimulatedSession&) = delete;
    SimulatedSession& operator=(const SimulatedSession&) = delete;

    /// Starts the session, and the user steps in front of the camera.
    void begin() {
        controller_->begin();
        user_->start();
    }

    /// The user walks away and the session stops; a session still running delivers nothing.
    void end() {
        user_->stop();
        controller_->end();
    }

    LivenessController& controller() { return *controller_; }
    const SimulatedUser& user() const { return *user_; }
    ScriptedCamera& camera() { return *camera_; }
    /// Every result the controller delivered, in order (one, when all went well).
    const std::vector<KestrovanResult>& results() const { return results_; }

private:
    std::shared_ptr<ScriptedCamera> camera_;
    /// Outlives the controller, as the environment requires.
    ChallengeConfigCache challengeCache_;
    std::vector<KestrovanResult> results_;
    std::unique_ptr<LivenessController> controller_;
    std::unique_ptr<SimulatedUser> user_;
};

}  // namespace kestrovan::demo
