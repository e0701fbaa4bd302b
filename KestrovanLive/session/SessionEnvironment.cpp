/*
 * Builds the default environment record for a main loop, and a camera engine for use where there
 * is no camera. The record names just the loop and the face-tracking support; its other members
 * keep their defaults.
 */
#include "KestrovanLive/session/SessionEnvironment.h"

#include "KestrovanLive/capture/FaceCameraBase.h"
#include "KestrovanLive/platform/arface/ARFaceBackend.h"

namespace kestrovan {

namespace {

/// No camera: permission reads as refused, no frame ever arrives, so every grab is none.
class UnavailableCamera final : public FaceCameraBase {
public:
    // Refused from construction on, since positionPhase tests accessDenied before it waits for a
    // face: the session ends on that first test instead of running into the watchdog.
    UnavailableCamera() : FaceCameraBase(LoopRef{}) { markAccessDenied(); }

    void start(FaceHandler) override {}
    void stop() override {}
    std::int64_t framesDelivered() const override { return 0; }
    void restart() override {}
    std::optional<DepthSignal> depthSignal() const override { return std::nullopt; }
    Value cameraInfo() const override { return Value::object(); }
};

}  // namespace

std::shared_ptr<FaceCamera> unavailableCamera() { return std::make_shared<UnavailableCamera>(); }

SessionEnvironment SessionEnvironment::standard(MainLoop& loop) {
    SessionEnvironment environment;
    environment.loop = &loop;
    environment.faceTrackingSupported = ARFaceBackend::platform()->isFaceTrackingSupported();
    return environment;
}

}  // namespace kestrovan
