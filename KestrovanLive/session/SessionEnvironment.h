#pragma once
// The platform a liveness controller runs on, handed to it in one record.

#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/capture/FaceCamera.h"
#include "KestrovanLive/platform/attest/AttestationProvider.h"
#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/haptics/HapticFeedback.h"
#include "KestrovanLive/platform/host/HostLifecycle.h"
#include "KestrovanLive/platform/http/HttpSession.h"
#include "KestrovanLive/platform/landmarks/DefaultLandmarkDetector.h"
#include "KestrovanLive/platform/location/LocationProvider.h"
#include "KestrovanLive/platform/net/PathSource.h"
#include "KestrovanLive/platform/random/RandomSource.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/platform/sensors/MotionSource.h"
#include "KestrovanLive/service/KeyResolution.h"
#include "KestrovanLive/service/LivenessClient.h"
#include "KestrovanLive/session/ChallengeConfigCache.h"

#include <functional>
#include <memory>
#include <optional>

namespace kestrovan {

/// The two kinds of camera engine.
enum class CameraEngine {
    faceTracking,  ///< depth face tracking (no Linux backend)
    landmark,      ///< plain video with landmark detection
};

/// Everything a controller takes from the platform. Only `loop` is required: each other
/// member left empty means this machine's own facility, as noted. Tests fill in fakes.
struct SessionEnvironment {
    /// Makes the camera engine of the kind the controller chose.
    using CameraFactory = std::function<std::shared_ptr<FaceCamera>(CameraEngine)>;
    /// Makes a clip recorder; none when it cannot be made.
    using ClipFactory = std::function<std::shared_ptr<ClipRecorder>()>;

    /// The main thread's loop: every operation, task and published change runs on it.
    MainLoop* loop = nullptr;
    /// Empty: for the face-tracking engine an `ARFaceCamera` over the platform's AR face
    /// backend; for the landmark engine a `CameraController` on `camera`,
    /// `makeLandmarkDetector` and `lifecycle`.
    CameraFactory makeCamera;
    /// The camera of the landmark engine; a default record: this machine's first webcam.
    CameraSettings camera;
    /// The landmark engine's face detector; empty: `makeDefaultLandmarkDetector`.
    LandmarkDetectorFactory makeLandmarkDetector;
    /// Null: `HostLifecycle::shared()`, the application's lifecycle.
    std::shared_ptr<HostLifecycle> lifecycle;
    /// Whether this device supports face-tracking sessions; `standard` asks the platform's
    /// AR face backend (never on Linux).
    bool faceTrackingSupported = false;
    /// Null: the machine's IIO motion sensors.
    std::unique_ptr<MotionSource> motionSource;
    /// Null: the machine's rtnetlink path source.
    std::unique_ptr<PathSource> pathSource;
    /// Null: `LocationProvider::shared()`.
    std::shared_ptr<LocationProvider> location;
    /// Null: `NoHaptics`.
    std::shared_ptr<HapticFeedback> haptics;
    /// Null: `SystemRandom`.
    std::shared_ptr<RandomSource> random;
    /// Null: `AttestationProvider::current()`.
    std::shared_ptr<AttestationProvider> attestation;
    /// Whether the screen is being captured, recorded or mirrored. Empty: false (this
    /// machine cannot tell).
    std::function<bool()> screenCaptured;
    /// Empty: `ClipRecorder::create()`.
    ClipFactory makeClipRecorder;
    /// Where the result key is requested and cached.
    KeyResolutionContext keys;
    /// Options of the service client.
    LivenessClient::Options client;
    /// Null: `ChallengeConfigCache::shared()`. Must outlive the controller's sessions.
    ChallengeConfigCache* challengeCache = nullptr;
    /// None: `HttpSession::shared()`, for the challenge configuration.
    std::optional<HttpSession> challengeSession;

    /// The machine's own facilities on `loop`.
    static SessionEnvironment standard(MainLoop& loop);
};

/// A camera engine that has no camera: it reports a refused permission and never
/// delivers a frame, so a session on it ends with "camera_unavailable".
std::shared_ptr<FaceCamera> unavailableCamera();

}  // namespace kestrovan
