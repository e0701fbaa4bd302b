#pragma once
// The face-tracking camera engine: a depth face-tracking session, the face measured from
// its tracked face anchor.

#include "KestrovanLive/capture/FaceCameraBase.h"
#include "KestrovanLive/platform/arface/ARFaceBackend.h"
#include "KestrovanLive/platform/arface/ARSession.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/platform/runtime/SerialExecutor.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrovan {

/// The camera engine for devices with depth face tracking. It is the delegate of its AR
/// session, whose reports arrive on the engine's queue ("kestrovan.arface").
///
/// Each tracking frame, on the queue: the frame counter goes up; the camera image, turned
/// upright into portrait, becomes the latest image, goes to the clip and the previews and,
/// on every sixth frame counted since construction, feeds the PAD and lighting analysers.
/// The first face anchor of the frame, when tracked, is measured (`measureFace`): presence,
/// more than one face anchor, coverage from its distance, pose, eyes, smile, the centre as
/// the newest preview shows it, and the depth relief of its mesh, whose maximum since the
/// last `resetPad` is the depth signal. Otherwise the frame reports no face. The result
/// reaches the handler on the main loop, while the engine exists.
///
/// The session runs from a `start` with camera permission until `stop` pauses it; while
/// it is meant to run, a failure runs it again 0.3 s later and the end of an interruption
/// runs it again at once, each run with tracking reset and the anchors removed.
class ARFaceCamera final : public FaceCameraBase,
                           public ARSessionDelegate,
                           public std::enable_shared_from_this<ARFaceCamera> {
    struct Key {
        explicit Key() = default;
    };

public:
    /// What the engine runs on. Each member left empty means this machine's own.
    struct Options {
        /// Null: `ARFaceBackend::platform()`.
        std::shared_ptr<ARFaceBackend> backend;
        /// Null: a new `SerialQueue` labelled `queueLabel`.
        std::shared_ptr<SerialExecutor> queue;
    };

    /// The label of the engine's own queue.
    static constexpr const char* queueLabel = "kestrovan.arface";
    /// How long after a session failure the session is run again.
    static constexpr std::chrono::milliseconds failureRetryDelay{300};
    /// Depth relief above which the face counts as showing real depth (metres).
    static constexpr float depthReliefThreshold = 0.03f;

    /// The configuration of every run: at most one tracked face, no light estimation.
    static ARFaceTrackingConfiguration configuration();
    /// The options of every run: tracking reset, existing anchors removed.
    static ARRunOptions runOptions();

    /// A new engine whose handler runs on `mainLoop`, with a new session of the backend
    /// whose delegate it is. Touches neither the camera nor the permission. A loop that is
    /// gone receives nothing.
    static std::shared_ptr<ARFaceCamera> create(MainLoop& mainLoop, Options options = {});
    ARFaceCamera(Key, MainLoop& mainLoop, Options options);

    // FaceCamera.

    /// Replaces the handler, then by the video permission: authorised runs the session;
    /// not determined asks, and a yes runs it on the main loop (a no sets `accessDenied`);
    /// denied or restricted sets `accessDenied`.
    void start(FaceHandler onFace) override;
    /// Pauses the session. Clears nothing.
    void stop() override;
    /// Always 1.
    std::int64_t framesDelivered() const override;
    /// Does nothing.
    void restart() override;
    /// Clears the PAD state and the depth-relief maximum.
    void resetPad() override;
    /// A new preview of the session. The newest preview made is the one whose laid-out
    /// size the face centre is projected into.
    std::shared_ptr<CameraPreview> makePreview() override;
    /// ok when the depth-relief maximum is above 0.03 m, with that maximum as relief.
    std::optional<DepthSignal> depthSignal() const override;
    /// "source" "arkit", "active" true, "camera_type" "builtInTrueDepthCamera",
    /// "camera_position" "front", "is_physical_front" true, "is_external_or_continuity"
    /// false, whether or not the session runs.
    Value cameraInfo() const override;

    // ARSessionDelegate, on the queue.

    /// One tracking frame (see the class comment).
    void sessionDidUpdate(const ARFrame& frame) override;
    /// Runs the session again `failureRetryDelay` later; the error is not reported.
    void sessionDidFail(const ARSessionError& error) override;
    /// Does nothing: frames resume when the interruption ends.
    void sessionWasInterrupted() override;
    /// Runs the session again at once.
    void sessionInterruptionEnded() override;

    /// The face-tracking session.
    ARSession& session() const { return *arSession_; }

private:
    /// Runs the session with the configuration and options, when it is meant to run.
    void runSession();
    void previewLaidOut(const CameraPreview* preview, CameraPreview::Size size);

    const std::shared_ptr<ARFaceBackend> backend_;
    const std::shared_ptr<ARSession> arSession_;
    const std::shared_ptr<SerialExecutor> workQueue_;
    const LoopRef mainLoop_;

    // Guarded by `stateLock`, like the shared state.
    /// The newest preview made (held weakly), which one it is, and its size at its last
    /// layout.
    std::weak_ptr<CameraPreview> scnView_;
    const CameraPreview* scnViewId_ = nullptr;
    CameraPreview::Size scnViewSize_;
    /// Tracking frames received since construction.
    std::int64_t frameN_ = 0;
    /// Largest depth relief since construction or the last `resetPad`, in metres.
    float depthReliefMax_ = 0;

    /// Serialises the runs and pauses of the session with `wanted_`.
    std::mutex runLock_;
    /// Between a `start` and the next `stop`: the session may be run.
    bool wanted_ = false;
};

}  // namespace kestrovan
