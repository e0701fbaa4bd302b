#pragma once
// A liveness controller on the landmark engine over the animated-photo camera, with a
// simulated person in front of it: what the session demo and the scenario tests run.

#include "examples/photo/PhotoPerson.h"
#include "examples/photo/PhotoUser.h"

#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/session/ChallengeConfigCache.h"
#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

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
    using Options = PhotoPerson::Options;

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
    /// After `begin()`.
    const PhotoUser& user() const { return *person_.user(); }
    const PhotoCameraIo& cameraIo() const { return person_.cameraIo(); }
    /// Every result the controller delivered, in order (one, when all went well).
    const std::vector<KestrovanResult>& results() const { return results_; }

private:
    MainLoop& loop_;
    PhotoPerson person_;
    ChallengeConfigCache challengeCache_;
    std::vector<KestrovanResult> results_;
    std::unique_ptr<LivenessController> controller_;
};

}  // namespace kestrovan::photo
