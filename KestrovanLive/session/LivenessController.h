#pragma once
// The liveness session engine: one controller owns a capture session from begin() to end()
// and publishes the state the capture screen draws.

#include "KestrovanLive/capture/FaceCamera.h"
#include "KestrovanLive/capture/LocationServices.h"
#include "KestrovanLive/capture/MotionMonitor.h"
#include "KestrovanLive/capture/NetworkMonitor.h"
#include "KestrovanLive/platform/runtime/Task.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/service/LivenessClient.h"
#include "KestrovanLive/service/ResolvedEncKey.h"
#include "KestrovanLive/service/SealingKey.h"
#include "KestrovanLive/session/ActionOutcome.h"
#include "KestrovanLive/session/ChallengePlanner.h"
#include "KestrovanLive/session/ContinuityTracker.h"
#include "KestrovanLive/session/Published.h"
#include "KestrovanLive/session/ResolvedChallenge.h"
#include "KestrovanLive/session/SessionEnvironment.h"
#include "KestrovanLive/shared/Color.h"
#include "KestrovanLive/shared/FaceState.h"
#include "KestrovanLive/shared/FrameProof.h"
#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// Owns one liveness session at a time: the camera engine, the motion and network
/// monitors, the continuity tracker and the service client, the session's working state
/// and the published state of the capture screen. Bound to the main thread: every
/// operation, every published change and the session task run on the environment's loop
/// (debug builds stop the program when the controller is used on another thread).
///
/// Construction starts nothing. `begin()` starts the sensors, the camera and the session
/// task; `end()` stops them and cancels the task. The controller hands at most one result
/// to `onResult` in its whole life. The loop must outlive the controller.
class LivenessController {
public:
    /// The session phase the screens follow.
    enum class Phase { position, hold, action, illum, submit, done, error };

    /// The host's result callback.
    using ResultHandler = std::function<void(const KestrovanResult&)>;

    /// The service's challenge configuration as the controller keeps it.
    using ResolvedChallenge = kestrovan::ResolvedChallenge;

    // Tuning constants.

    /// Length of the hold; the ring fills over it (ms).
    static constexpr std::uint64_t holdMs = 650;
    /// Tick of the position, hold and action loops (ms).
    static constexpr std::uint64_t tickMs = 60;
    /// Motion level under which the phone counts as still (kept for hosts and screens; the
    /// session's own steps use the hold and action limits instead).
    static constexpr float phoneStillThresh = 0.6f;
    /// Largest device tilt tolerated while capturing, in degrees (kept likewise).
    static constexpr float deviceTiltMax = 8;
    /// Head movement above which a blink does not count (degrees).
    static constexpr float faceShakeMax = 7;
    /// Pitch target of a first "look_up" or "look_down" attempt (degrees).
    static constexpr float lookPitchDeg = 14;
    /// Ticks averaged for the pitch baseline of a look action.
    static constexpr std::int64_t pitchBaselineN = 6;
    /// Longest soft phone motion tolerated during an action (ms).
    static constexpr std::uint64_t motionHoldMs = 2000;
    /// The session watchdog (ns): 90 s.
    static constexpr std::uint64_t flowTimeoutNs = 90'000'000'000;
    /// Presentation-attack score that downgrades a "live" verdict.
    static constexpr float padReject = 0.65f;

    /// A controller for `config` on `environment` (its `loop` is required; std::invalid_argument
    /// without one). Chooses the face-tracking engine when the environment supports face
    /// tracking and `forceVisionEngine` is off, else the landmark engine. Starts nothing.
    LivenessController(KestrovanConfig config, ResultHandler onResult, SessionEnvironment environment);
    /// Stops what runs, as `end()` does; a session task still running delivers nothing.
    ~LivenessController();

    LivenessController(const LivenessController&) = delete;
    LivenessController& operator=(const LivenessController&) = delete;

    /// Starts a session: camera specs, client log, motion and path monitors, the camera
    /// with the frame handler, and the session task. A session task of an earlier
    /// `begin()` that still runs is cancelled first.
    void begin();
    /// Stops the camera, the motion updates and the path monitor, discards a clip being
    /// recorded (its file is deleted) and cancels the session task, which then delivers
    /// nothing. Harmless without `begin()`.
    void end();

    /// The stored configuration.
    const KestrovanConfig& config() const { return config_; }
    /// The camera's face brightness; -1 when it has measured none.
    float currentFaceLuma() const;
    /// `phase` is illum.
    bool isIlluminating() const;
    /// `phase` is hold, action, illum or submit.
    bool isChallengeActive() const;
    /// The location gate's fix, written by the public screen before the capture.
    const std::optional<LocationFix>& requiredGeo() const { return requiredGeo_; }
    /// Sets the location gate's fix; read by the session's location steps.
    void setRequiredGeo(std::optional<LocationFix> fix) { requiredGeo_ = fix; }

    /// The camera engine, for the preview.
    FaceCamera& camera() const { return *camera_; }
    /// Whether the camera is the face-tracking engine.
    bool usesFaceTrackingEngine() const { return engine_ == CameraEngine::faceTracking; }

    /// The per-frame handler: stores the face, updates `ovalOk` and `positionScore` while
    /// positioning and holding, and feeds the continuity tracker while it is locked.
    void handleFace(const FaceState& face);

    // Session state, read-only (screens, tests).

    /// The latest face measurement.
    const FaceState& face() const { return face_; }
    /// The first continuity break since the tracker was locked ("lost", "teleport", "multi").
    const std::optional<std::string>& continuityBreak() const { return continuityBreak_; }
    /// The face-continuity tracker, locked from the end of the hold.
    const ContinuityTracker& tracker() const { return tracker_; }
    /// The result key resolved at the start of the session task (none without protection).
    const std::optional<ResolvedEncKey>& v2Key() const { return v2Key_; }
    /// The service's challenge configuration, once fetched.
    const std::optional<ResolvedChallenge>& chConfig() const { return chConfig_; }
    /// The session's own location fix, when one arrived.
    const std::optional<LocationFix>& geoFix() const { return geoFix_; }
    /// Action time-outs in this session.
    std::int64_t uxTimeouts() const { return uxTimeouts_; }
    /// Action swaps in this session (at most one).
    std::int64_t uxSwaps() const { return uxSwaps_; }
    /// Phone-motion strikes during the challenges.
    std::int64_t motionViolations() const { return motionViolations_; }
    /// The record of the last complete illumination step.
    const std::optional<Value>& lastIllum() const { return lastIllum_; }
    /// A result has been delivered (or dropped for want of a callback).
    bool resultSent() const { return resultSent_; }
    /// The running (or last) session task.
    const TaskHandle<void>& flowTask() const { return flowTask_; }
    /// The action pool of the planner.
    const std::vector<std::string>& pool() const { return pool_; }

    // Published state. Screens read it and never write it.

    /// Sent before any published property changes.
    ObjectWillChange objectWillChange;

    Published<Phase> phase{Phase::position, &objectWillChange};
    /// The big title line.
    Published<std::string> big;
    /// The hint line under the title.
    Published<std::string> hint;
    /// Pose debugging text of the current action.
    Published<std::string> poseDebug{std::string(), &objectWillChange};
    /// Fill of the progress ring, 0 to 1.
    Published<float> ring{0.0f, &objectWillChange};
    /// The face passes the strict oval test.
    Published<bool> ovalOk{false, &objectWillChange};
    /// How well the face is positioned, 0 to 1.
    Published<float> positionScore{0.0f, &objectWillChange};
    /// The current action is being done the wrong way.
    Published<bool> wrong{false, &objectWillChange};
    /// Alert styling of ring and hint.
    Published<bool> alert{false, &objectWillChange};
    /// Steps finished.
    Published<std::int64_t> step{0, &objectWillChange};
    /// Steps of the session.
    Published<std::int64_t> steps{0, &objectWillChange};
    /// Direction of the current action: "left", "right", "up" or "down".
    Published<std::optional<std::string>> dir{std::nullopt, &objectWillChange};
    /// Incremented on each passed action.
    Published<std::int64_t> passTick{0, &objectWillChange};
    /// Incremented on each failed action attempt.
    Published<std::int64_t> failTick{0, &objectWillChange};
    /// Colour of the current illumination flash.
    Published<std::optional<Color>> flashColor{std::nullopt, &objectWillChange};
    /// Final outcome shown by the screen.
    Published<std::optional<std::string>> outcome{std::nullopt, &objectWillChange};
    /// Final score.
    Published<std::optional<std::int64_t>> score{std::nullopt, &objectWillChange};
    /// The selfie shown after capture, base64 JPEG.
    Published<std::optional<std::string>> bestImageB64{std::nullopt, &objectWillChange};

private:
    /// The working state of one run of the flow (SessionRun.h).
    struct SessionRun;
    /// Where the flow goes once a hold has completed and what followed it has run.
    enum class AfterHold { submit, reenter, ended };

    // Session task, watchdog and endings (SessionEndings.cpp).
    Task<> flowWithWatchdog();
    Task<bool> flowChild();
    static Task<bool> watchdogChild();
    void timeoutEnding();
    void fail(const std::string& code, const std::string& outcomeText);
    /// Cancels the camera's clip recorder, if any (its file is deleted), and clears `clip`.
    void discardClip();
    void deliver(const KestrovanResult& result);

    // The flow (SessionFlow.cpp).
    Task<> runFlow();
    void startSession(SessionRun& run);
    void startPositionPhase(SessionRun& run);
    Task<bool> positionPhase(SessionRun& run);
    Task<> holdPhase(SessionRun& run);
    Task<AfterHold> endOfHold(SessionRun& run);
    PlannerInputs plannerInputs() const;

    // Submission (SessionSubmission.cpp).
    void startBackgroundTasks(SessionRun& run);
    std::vector<std::string> consentScopesNow() const;
    Task<std::string> openVerificationRequest();
    Task<> submission(SessionRun& run);

    // Illumination and challenges (SessionChallenges.cpp).
    Task<> runIllumination(std::vector<FrameProof>& frames);
    Task<ActionOutcome> runAction(const std::string& action, bool retry);
    Task<AfterHold> challengeLoop(SessionRun& run);

    // Frame handler helpers (LivenessController.cpp).
    void updatePositionHints();
    Task<> showFaceLost();
    Value deviceContext();

    std::uint64_t nowMs() const;

    SessionEnvironment env_;
    MainLoop& loop_;
    std::shared_ptr<RandomSource> random_;
    std::shared_ptr<HapticFeedback> haptics_;
    std::unique_ptr<MotionMonitor> motion_;
    std::unique_ptr<NetworkMonitor> network_;
    ResultHandler onResult_;
    FaceState face_;
    std::int64_t uxTimeouts_ = 0;
    std::int64_t uxSwaps_ = 0;
    std::vector<std::string> pool_;
    KestrovanConfig config_;
    LivenessClient client_;
    std::string subjectId_;
    CameraEngine engine_;
    std::shared_ptr<FaceCamera> camera_;
    TaskHandle<void> flowTask_;
    bool resultSent_ = false;
    std::int64_t motionViolations_ = 0;
    std::optional<Value> lastIllum_;
    ContinuityTracker tracker_;
    std::optional<std::string> continuityBreak_;
    std::optional<ResolvedEncKey> v2Key_;
    std::optional<SealingKey> v2Sealer_;  // v2Key_ decoded once, when it is resolved
    std::optional<ResolvedChallenge> chConfig_;
    std::optional<LocationFix> geoFix_;
    std::optional<LocationFix> requiredGeo_;
    Value lastDevice_ = Value::object();
    Value lastNetwork_ = Value::object();
    std::optional<Value> lastLocation_;
    /// Weak references to it tell callbacks and background tasks that the controller is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

/// The case name of a phase: "position", "hold", "action", "illum", "submit", "done", "error".
std::string_view phaseName(LivenessController::Phase phase) noexcept;

}  // namespace kestrovan
