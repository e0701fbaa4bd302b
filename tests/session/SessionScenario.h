#pragma once
// A liveness controller on a virtual-time loop with a scripted camera, motion, network and
// location, the reference service receiving its client log, and recorders of its published
// state and its results.

#include "KestrovanLive/capture/ScriptedCamera.h"
#include "KestrovanLive/platform/attest/ScriptedAttestationProvider.h"
#include "KestrovanLive/platform/haptics/RecordingHaptics.h"
#include "KestrovanLive/platform/location/ScriptedLocationProvider.h"
#include "KestrovanLive/platform/net/ScriptedPathSource.h"
#include "KestrovanLive/platform/random/ScriptedRandom.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/sensors/ScriptedMotionSource.h"
#include "KestrovanLive/service/ClientLog.h"
#include "KestrovanLive/session/ChallengeConfigCache.h"
#include "KestrovanLive/session/ChallengeConfigFetch.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/Localization.h"
#include "tools/devserver/lib/DevServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan::scenario {

using namespace std::chrono_literals;
using Phase = LivenessController::Phase;

/// How long the loop may wait in real time for the service's work within one call before
/// the test gives up (the loop's own jobs do not count). The waits end as soon as their
/// condition holds, so only a hang comes near it, however loaded the machine and however
/// slow a sanitizer build.
inline constexpr std::chrono::milliseconds realTimeGuard = 120s;

/// What a scenario chooses of the configuration.
struct ConfigChoice {
    LivenessMode mode = LivenessMode::passive;
    bool returnImagesOnly = false;
    std::optional<SecurityConfig> security;
    bool submitToServer = false;
    bool recordVideo = false;
    bool forceVisionEngine = false;
    bool diagnostics = true;
    bool requireLocation = false;
    bool requireDepth = false;
    std::int64_t maxFrames = 8;
};

/// Active mode, nothing else changed.
inline ConfigChoice activeChoice() {
    ConfigChoice choice;
    choice.mode = LivenessMode::active;
    return choice;
}

/// Passive mode that submits to the service.
inline ConfigChoice submittingChoice() {
    ConfigChoice choice;
    choice.submitToServer = true;
    return choice;
}

/// A configuration for `baseURL` with the public screen's specs and the choices made.
inline KestrovanConfig makeConfig(const std::string& baseURL, const ConfigChoice& c) {
    const KestrovanConfig d = KestrovanConfig::defaults(baseURL, "subject-1");
    KestrovanConfig config(baseURL, "subject-1", false, c.returnImagesOnly, c.security, c.mode, 3, false, c.maxFrames,
                           c.submitToServer, false, c.requireLocation, std::nullopt, std::nullopt, c.forceVisionEngine, false,
                           false, c.diagnostics, d.selfieSpec(), d.actionSpec(), d.echoFrameSpec(), true,
                           d.brandColor(), d.pageColor(), d.cardColor(), d.stageColor(), d.successColor(),
                           d.errorColor(), d.titleSize(), d.hintSize());
    config.setRecordVideo(c.recordVideo);
    config.setRequireDepth(c.requireDepth);
    return config;
}

/// A single frontal face, in the oval (coverage 0.3 centred, in good light).
inline FaceState goodFace() {
    FaceState face;
    face.present = true;
    face.coverage = 0.3f;
    return face;
}

/// A face that is present but outside the oval (too far right).
inline FaceState offCentreFace() {
    FaceState face = goodFace();
    face.cx = 0.8f;
    return face;
}

/// From `at` after begin() on, the camera streams `face`.
struct FaceAt {
    std::chrono::milliseconds at;
    FaceState face;
};

/// One recorded assignment of a published text or phase.
struct Change {
    std::chrono::milliseconds at;
    std::string value;
};

/// The controller and everything around it. Construct, adjust, then `start()`.
class SessionScenario {
public:
    explicit SessionScenario(ConfigChoice choice = {}) : server(serverOptions(loop)), choice_(choice) {
        server.start();
        camera = std::make_shared<ScriptedCamera>(loop);
        camera->setFrameImage(Bitmap::filled(120, 160, Bgra{120, 120, 120, 255}));
        camera->setLightingState(LightingAnalyzer::LightingState{LightingAnalyzer::Verdict::ok, 120, 120, 0});
        location = std::make_shared<ScriptedLocationProvider>(loop);
        location->setAuthorization(LocationAuthorization::denied);
        haptics = std::make_shared<RecordingHaptics>();
    }

    ~SessionScenario() {
        controller.reset();
        loop.runReady();
    }

    SessionScenario(const SessionScenario&) = delete;
    SessionScenario& operator=(const SessionScenario&) = delete;

    /// Builds the controller (no request for the challenge configuration: the cache holds a
    /// fresh one) and the recorders; `begin()` is left to the test.
    LivenessController& make() {
        KestrovanConfig config = makeConfig(server.baseUrl(), choice_);
        configureLocalization(config);
        if (challenge) cache.store(challengeCacheKey(config), *challenge);

        auto motionSource = std::make_unique<ScriptedMotionSource>(motionAvailable);
        motion = motionSource.get();
        auto pathSource = std::make_unique<ScriptedPathSource>();
        path = pathSource.get();

        SessionEnvironment env;
        env.loop = &loop;
        env.makeCamera = [this](CameraEngine kind) -> std::shared_ptr<FaceCamera> {
            requestedEngine = kind;
            if (engine) return engine;
            return camera;
        };
        env.faceTrackingSupported = faceTrackingSupported;
        env.motionSource = std::move(motionSource);
        env.pathSource = std::move(pathSource);
        env.location = location;
        env.haptics = haptics;
        env.random = std::make_shared<SeededRandom>(7);
        env.attestation = attestation;
        env.makeClipRecorder = makeClip ? makeClip : [] { return std::shared_ptr<ClipRecorder>(); };
        env.challengeCache = &cache;

        controller = std::make_unique<LivenessController>(
            std::move(config),
            [this](const KestrovanResult& r) {
                results.push_back(r);
                if (destroyOnResult) controller.reset();
            },
            std::move(env));
        subscriptions.push_back(controller->phase.subscribe(
            [this](const Phase& p) { phases.push_back({now(), std::string(phaseName(p))}); }));
        subscriptions.push_back(controller->big.subscribe([this](const std::string& t) { bigs.push_back({now(), t}); }));
        subscriptions.push_back(
            controller->hint.subscribe([this](const std::string& t) { hints.push_back({now(), t}); }));
        // Every assignment of any published property, the texts included.
        subscriptions.push_back(controller->objectWillChange.subscribe([this] { ++publishedChanges; }));
        subscriptions.push_back(controller->big.subscribe([this](const std::string&) { ++publishedChanges; }));
        subscriptions.push_back(controller->hint.subscribe([this](const std::string&) { ++publishedChanges; }));
        return *controller;
    }

    /// make() when needed, then begin() with the faces of `script` streamed every 33 ms.
    LivenessController& start(const std::vector<FaceAt>& script = {{0ms, FaceState::noFace()}}) {
        if (!controller) make();
        for (const FaceAt& entry : script) {
            if (entry.at == 0ms) {
                camera->feed(entry.face);
            } else {
                loop.postDelayed(entry.at, [cam = camera, face = entry.face] { cam->setFeedFace(face); });
            }
        }
        controller->begin();
        return *controller;
    }

    /// Moves virtual time to `t` after the loop's start, running what comes due.
    void runTo(std::chrono::milliseconds t) {
        const auto target = std::chrono::duration_cast<Duration>(t);
        if (loop.elapsed() < target) {
            EXPECT_TRUE(loop.advance(target - loop.elapsed(), realTimeGuard)) << "the service did not answer";
        }
    }

    /// Runs the loop (waiting for the service in real time) until a result arrives; whether one did.
    bool runToResult(std::chrono::milliseconds virtualLimit = 100s) {
        return loop.runUntil([this] { return !results.empty(); }, virtualLimit, realTimeGuard);
    }

    /// Runs the jobs due now (replies of the service among them) without moving virtual
    /// time, waiting for the service's work in real time, until `done()` holds; whether it did.
    template <class Pred>
    bool pumpUntil(Pred done) {
        return loop.runUntil(done, Duration::zero(), realTimeGuard);
    }

    /// Runs the loop until nothing more can happen within `virtualLimit`: no job due within
    /// it and no call of the service being answered in real time. Late replies land here.
    void settle(std::chrono::milliseconds virtualLimit) { loop.runUntil([] { return false; }, virtualLimit, realTimeGuard); }

    /// Virtual time since the loop's start.
    std::chrono::milliseconds now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(loop.elapsed());
    }

    /// The client-log events of `stage` the service received, once every event sent so far
    /// has arrived: events go out as the loop runs, so once the log is flushed nothing more
    /// is on its way.
    std::vector<Value> logEvents(const std::string& stage) const {
        EXPECT_TRUE(flushClientLog(realTimeGuard)) << "client-log events still on their way";
        std::vector<Value> found;
        for (const Value& e : server.clientLogEvents()) {
            if (e.value("stage", "") == stage) found.push_back(e);
        }
        return found;
    }

    /// The first time a published value equal to `value` was recorded in `changes`.
    static std::optional<std::chrono::milliseconds> firstTime(const std::vector<Change>& changes,
                                                              const std::string& value) {
        for (const Change& c : changes)
            if (c.value == value) return c.at;
        return std::nullopt;
    }

    /// The published phases with repeats removed.
    std::vector<std::string> phaseSequence() const {
        std::vector<std::string> seq;
        for (const Change& c : phases)
            if (seq.empty() || seq.back() != c.value) seq.push_back(c.value);
        return seq;
    }

    VirtualLoop loop;
    /// The scenario's own service; its delay faults pass in the loop's virtual time.
    devserver::DevServer server;
    std::shared_ptr<ScriptedCamera> camera;
    /// When set, the camera the controller gets instead of `camera`.
    std::shared_ptr<FaceCamera> engine;
    std::shared_ptr<ScriptedLocationProvider> location;
    std::shared_ptr<RecordingHaptics> haptics;
    ChallengeConfigCache cache{[this] { return loop.nowMs(); }};
    /// The challenge configuration the cache holds (none: the flow asks the service).
    std::optional<ResolvedChallenge> challenge = ResolvedChallenge{{"blink"}, 1, false, true};
    /// Null: the library's provider (none on Linux).
    std::shared_ptr<AttestationProvider> attestation;
    /// Makes the clip recorders (empty: none can be made).
    SessionEnvironment::ClipFactory makeClip;
    /// The result callback destroys the controller, as a host closing its screen may.
    bool destroyOnResult = false;
    bool motionAvailable = true;
    bool faceTrackingSupported = false;
    ScriptedMotionSource* motion = nullptr;  // owned by the controller
    ScriptedPathSource* path = nullptr;      // owned by the controller
    std::optional<CameraEngine> requestedEngine;

    std::unique_ptr<LivenessController> controller;
    std::vector<KestrovanResult> results;
    std::vector<Change> phases;
    std::vector<Change> bigs;
    std::vector<Change> hints;
    /// Assignments of any published property so far.
    std::size_t publishedChanges = 0;
    std::vector<Subscription> subscriptions;

private:
    static devserver::DevServerOptions serverOptions(const VirtualLoop& loop) {
        devserver::DevServerOptions options;
        options.delaySleeper = loop.offLoopSleeper();  // outlives the loop: later delays end at once
        return options;
    }

    ConfigChoice choice_;
};

}  // namespace kestrovan::scenario
