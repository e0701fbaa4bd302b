/*
 * Owns a liveness session's camera, monitors and flow task, and publishes what the screen shows.
 * begin starts the sources and then spawns the flow; each camera frame goes through handleFace,
 * which stores the face, updates the position values and watches continuity. The hints and the
 * device context are built from this stored state when asked for. The methods share their state
 * without locks, so the controller belongs on the loop's thread, and end stops what begin started.
 */
#include "KestrovanLive/session/LivenessController.h"

#include "KestrovanLive/capture/ARFaceCamera.h"
#include "KestrovanLive/capture/CameraController.h"
#include "KestrovanLive/capture/DeviceInfo.h"
#include "KestrovanLive/platform/device/DeviceFacts.h"
#include "KestrovanLive/platform/runtime/Sleep.h"
#include "KestrovanLive/platform/runtime/ThreadAffinity.h"
#include "KestrovanLive/service/ClientLog.h"
#include "KestrovanLive/service/CommonHeaders.h"
#include "KestrovanLive/session/ChallengePlanner.h"
#include "KestrovanLive/session/ConsentScopes.h"
#include "KestrovanLive/session/DeviceContext.h"
#include "KestrovanLive/session/PositionGuidance.h"
#include "KestrovanLive/session/PositionScore.h"
#include "KestrovanLive/shared/Localization.h"

#include <stdexcept>

namespace kestrovan {

namespace {

// Turns a missing loop into an exception during construction, before the null pointer can be
// dereferenced.
MainLoop& requireLoop(const SessionEnvironment& environment) {
    if (!environment.loop) throw std::invalid_argument("LivenessController: the environment has no loop");
    return *environment.loop;
}

// Face tracking needs both a supporting platform and a configuration that does not force the other
// engine; either one failing gives the landmark engine.
CameraEngine chooseEngine(const SessionEnvironment& environment, const KestrovanConfig& config) {
    return environment.faceTrackingSupported && !config.forceVisionEngine() ? CameraEngine::faceTracking
                                                                            : CameraEngine::landmark;
}

// A factory in the environment takes precedence over the built-in cameras for both engines. If it
// returns null, the unavailable camera stands in, so callers can use the pointer without testing
// it.
std::shared_ptr<FaceCamera> makeCamera(const SessionEnvironment& environment, MainLoop& loop, CameraEngine engine) {
    if (environment.makeCamera) {
        std::shared_ptr<FaceCamera> camera = environment.makeCamera(engine);
        return camera ? camera : unavailableCamera();
    }
    if (engine == CameraEngine::faceTracking) return ARFaceCamera::create(loop);  // over the platform's backend
    CameraController::Options options;
    options.settings = environment.camera;
    options.makeDetector = environment.makeLandmarkDetector;
    options.lifecycle = environment.lifecycle;
    return CameraController::create(loop, std::move(options));
}

}  // namespace

std::string_view phaseName(LivenessController::Phase phase) noexcept {
    using Phase = LivenessController::Phase;
    switch (phase) {
        case Phase::position: return "position";
        case Phase::hold: return "hold";
        case Phase::action: return "action";
        case Phase::illum: return "illum";
        case Phase::submit: return "submit";
        case Phase::done: return "done";
        case Phase::error: return "error";
    }
    return "position";
}

// Fills gaps in the environment with defaults: system randomness, no haptics, and monitors with
// their own sources. A motion or path source that is supplied is moved out of env_ into its
// monitor, so env_ must not be asked for it later. The camera depends on the engine chosen from
// the same environment and configuration.
LivenessController::LivenessController(KestrovanConfig config, ResultHandler onResult, SessionEnvironment environment)
    : big(localized("position_title"), &objectWillChange),
      hint(localized("position_hint"), &objectWillChange),
      env_(std::move(environment)),
      loop_(requireLoop(env_)),
      random_(env_.random ? env_.random : SystemRandom::shared()),
      haptics_(env_.haptics ? env_.haptics : NoHaptics::shared()),
      motion_(env_.motionSource ? std::make_unique<MotionMonitor>(loop_, std::move(env_.motionSource))
                                : std::make_unique<MotionMonitor>(loop_)),
      network_(env_.pathSource ? std::make_unique<NetworkMonitor>(std::move(env_.pathSource))
                               : std::make_unique<NetworkMonitor>()),
      onResult_(std::move(onResult)),
      face_(FaceState::noFace()),
      pool_(defaultActionPool()),
      config_(std::move(config)),
      client_(config_.baseURL(), env_.client),
      subjectId_(config_.subjectId()),
      engine_(chooseEngine(env_, config_)),
      camera_(makeCamera(env_, loop_, engine_)) {
    requireLoopThread(loop_, "LivenessController");
}

// Sources are stopped first, then the token is released, so a frame callback that still arrives
// finds it expired and leaves the members alone.
LivenessController::~LivenessController() {
    end();
    alive_.reset();
}

void LivenessController::begin() {
    requireLoopThread(loop_, "LivenessController::begin");
    // Both specs are set before the camera starts, so they are in place for its first frame.
    camera_->setSelfieSpec(config_.selfieSpec());
    camera_->setActionSpec(config_.actionSpec());

    // Configured ahead of the "flow_start" entry below, which is the first one this method logs.
    configureClientLog(config_.baseURL(), libraryVersion, config_.diagnostics());
    Value data = Value::object();
    data["engine"] = usesFaceTrackingEngine() ? "arkit" : "vision";
    data["images_only"] = config_.returnImagesOnly();
    data["encryption"] = config_.responseEncryptionOn();
    clientLog("flow_start", "info", "", data);

    motion_->start();
    network_->start();

    // The callback holds a weak token beside the raw this pointer and tests it before touching any
    // member. handleFace requires the loop's thread, as does the end call in the destructor, so
    // destruction cannot slip in between the test and the use.
    camera_->start([alive = std::weak_ptr<int>(alive_), this](const FaceState& face) {
        if (alive.expired()) return;  // the controller is gone: drop the frame
        handleFace(face);
    });

    // Two session tasks must never drive the same state: a begin() without end() ends the
    // earlier task first.
    flowTask_.cancel();
    flowTask_ = spawn(loop_, [this] { return flowWithWatchdog(); });
}

void LivenessController::end() {
    requireLoopThread(loop_, "LivenessController::end");
    // A clip of an ended session is never sent: its recording stops and its file goes now,
    // not when a later session replaces it.
    discardClip();
    camera_->stop();
    motion_->stop();
    network_->cancel();
    flowTask_.cancel();
}

float LivenessController::currentFaceLuma() const {
    requireLoopThread(loop_, "LivenessController::currentFaceLuma");
    return camera_->lightingState().faceLuma;
}

bool LivenessController::isIlluminating() const { return phase.get() == Phase::illum; }

// True from the hold through submission; positioning, done and error give false.
bool LivenessController::isChallengeActive() const {
    switch (phase.get()) {
        case Phase::hold:
        case Phase::action:
        case Phase::illum:
        case Phase::submit: return true;
        default: return false;
    }
}

// Stores the face before anything else, because the score, the tracker and the hints read face_
// and not the argument.
void LivenessController::handleFace(const FaceState& newFace) {
    requireLoopThread(loop_, "LivenessController::handleFace");
    face_ = newFace;
    // Later phases leave both values as the last position or hold frame set them.
    if (phase.get() == Phase::position || phase.get() == Phase::hold) {
        ovalOk.set(face_.inOval());
        positionScore.set(positionScoreOf(face_));
    }
    // Records the first break only: once continuityBreak_ is set, for example to "teleport", the
    // tracker is no longer updated, and a later good frame does not clear it.
    if (tracker_.locked && !continuityBreak_) {
        const ContinuityTracker::Status status = tracker_.update(face_, nowMs());
        if (status != ContinuityTracker::Status::ok) continuityBreak_ = std::string(statusName(status));
    }
}

// Works from the last stored face and the camera's current lighting verdict, so it can be called
// at any time without a new frame.
void LivenessController::updatePositionHints() {
    const PositionGuidance guidance = positionGuidance(face_, camera_->lightingState().verdict);
    big.set(guidance.big());
    hint.set(guidance.hint());
    alert.set(guidance.alert);
}

// Sets the lost-face texts at once, then suspends for faceLostPause without blocking the loop, so
// the message stays readable before the awaiting flow goes on.
Task<> LivenessController::showFaceLost() {
    const PositionGuidance guidance = faceLostGuidance();
    big.set(guidance.big());
    hint.set(guidance.hint());
    wrong.set(false);
    alert.set(true);
    co_await sleepFor(faceLostPause);
}

// Measures everything anew on each call and, besides returning the record, refreshes the "last"
// fields.
Value LivenessController::deviceContext() {
    DeviceContextInputs inputs;
    inputs.facts = DeviceFacts::current();
    DeviceInfoSources sources;
    sources.attestation = env_.attestation;
    inputs.deviceInfo = kestrovan::deviceInfo(sources);
    inputs.network = network_->snapshot();
    SessionLocations locations;
    locations.geoFix = geoFix_;
    locations.requiredGeo = requiredGeo_;
    // Wrapped in a function so that the location service is asked only when neither fix above
    // exists; the provider is captured by value.
    locations.lastKnownFix = [provider = env_.location] { return lastKnownFix(provider); };
    inputs.location = sessionLocation(locations);
    DeviceContext context = buildDeviceContext(inputs);
    lastDevice_ = context.device;
    lastNetwork_ = context.network;
    // Guarded so that a call without a location does not erase one found earlier.
    if (context.location) lastLocation_ = context.location;
    return context.record;
}

// The loop's clock, which also times the frames given to the continuity tracker.
std::uint64_t LivenessController::nowMs() const { return loop_.nowMs(); }

}  // namespace kestrovan
