#pragma once
// A liveness controller on the landmark engine over the animated-photo camera, with a
// simulated person in front of it: what the session demo and the scenario tests run.

#include "examples/photo/PhotoCamera.h"
#include "examples/photo/PhotoUser.h"

#include "KestrovanLive/platform/landmarks/LandmarkModel.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/session/ChallengeConfigCache.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace kestrovan::photo {

/// One controller for one configuration on `loop` (a real-time loop), whose camera is the
/// landmark engine `CameraController` capturing the animated photograph, with the
/// scenario's person in front of it. The camera films the screen's light too: the flash
/// colour the controller shows falls on the face. The phone rests on a stand (a scripted
/// motion source); the result key is cached in memory; the session's random choices (plan,
/// pauses, flash colour) and the person's come from the seed.
class PhotoSession {
public:
    struct Options {
        /// A frontal face photograph.
        std::filesystem::path photo;
        Scenario scenario = Scenario::cooperative;
        std::uint64_t seed = 1;
        double frameRate = 30;
        /// The landmark model for the photograph and for the engine's detector; null: the
        /// default model, loaded here.
        std::shared_ptr<const LandmarkModel> model;
    };

    /// Throws PhotoFaceError when the photograph cannot be used, LandmarkModelError when no
    /// model can be loaded.
    PhotoSession(MainLoop& loop, KestrovanConfig config, Options options);
    ~PhotoSession();

    PhotoSession(const PhotoSession&) = delete;
    PhotoSession& operator=(const PhotoSession&) = delete;

    /// Starts the session, and the person steps up to the camera.
    void begin();
    /// The person walks away and the session stops; a session still running delivers nothing.
    void end();

    LivenessController& controller() { return *controller_; }
    const PhotoUser& user() const { return *user_; }
    const PhotoCameraIo& cameraIo() const { return *camera_->io(); }
    /// Every result the controller delivered, in order (one, when all went well).
    const std::vector<KestrovanResult>& results() const { return results_; }

private:
    std::shared_ptr<Performance> performance_;
    std::unique_ptr<PhotoCamera> camera_;
    ChallengeConfigCache challengeCache_;
    std::vector<KestrovanResult> results_;
    std::unique_ptr<LivenessController> controller_;
    std::unique_ptr<PhotoUser> user_;
    Subscription screenLight_;
};

}  // namespace kestrovan::photo
