#pragma once
// A liveness controller that builds its own camera engine on a real camera or a replay
// source: what a headless host on a machine with a webcam puts around the SDK.

#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/capture/FaceObservationScript.h"
#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/landmarks/DefaultLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/ScriptedLandmarkDetector.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/platform/sensors/ScriptedMotionSource.h"
#include "KestrovanLive/platform/store/KeyValueStore.h"
#include "KestrovanLive/session/ChallengeConfigCache.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/session/SessionEnvironment.h"
#include "KestrovanLive/shared/FaceState.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan::demo {

/// One controller for one configuration on `loop` (a real-time loop: the camera delivers in
/// real time) with no camera injected, so that it runs the landmark engine on `camera`
/// (the process's host lifecycle is the one the engine follows).
/// The face detector is the machine's own; where this build has none, a scripted detector
/// stands in and reports one still face in the oval in every frame, so that the capture,
/// the clip, the grabs and the analysers all run on the camera's real pictures. The phone
/// rests on a stand (a scripted motion source); the result key is cached in memory only.
class CameraSession {
public:
    /// `note` is told once, from the camera queue, which detector measures the faces.
    CameraSession(MainLoop& loop, KestrovanConfig config, CameraSettings camera,
                  std::function<void(const std::string&)> note)
        : challengeCache_([&loop] { return loop.nowMs(); }) {
        auto motion = std::make_unique<ScriptedMotionSource>(true);
        motion->hold(DeviceMotion{});

        SessionEnvironment env;
        env.loop = &loop;
        env.camera = std::move(camera);
        env.makeLandmarkDetector = [note = std::move(note)]() -> std::unique_ptr<FaceLandmarkDetector> {
            try {
                auto detector = makeDefaultLandmarkDetector();
                note("faces measured by the landmark detector");
                return detector;
            } catch (const LandmarkDetectorUnavailable& e) {
                note(std::string(e.what()) + ": a scripted detector reports one still face in every frame");
                auto script = std::make_shared<ScriptedLandmarkDetector::Script>();
                script->setStanding(observationsShowing(stillFace()));
                return std::make_unique<ScriptedLandmarkDetector>(std::move(script));
            }
        };
        env.motionSource = std::move(motion);
        env.challengeCache = &challengeCache_;
        env.keys.store = std::make_shared<MemoryKeyValueStore>();

        controller_ = std::make_unique<LivenessController>(
            std::move(config), [this](const KestrovanResult& r) { results_.push_back(r); }, std::move(env));
    }

    ~CameraSession() { end(); }

    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    void begin() { controller_->begin(); }
    void end() { controller_->end(); }

    LivenessController& controller() { return *controller_; }
    const std::vector<KestrovanResult>& results() const { return results_; }

    /// A frontal face in the middle of the oval, eyes open.
    static FaceState stillFace() {
        FaceState face;
        face.present = true;
        face.cx = 0.5f;
        face.cy = 0.48f;
        face.coverage = 0.3f;
        face.eyeOpen = 0.6f;
        return face;
    }

private:
    ChallengeConfigCache challengeCache_;
    std::vector<KestrovanResult> results_;
    std::unique_ptr<LivenessController> controller_;
};

}  // namespace kestrovan::demo
