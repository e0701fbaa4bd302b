#pragma once
// The landmark camera engine: a plain video capture session, faces measured on every
// frame by landmark detection.

#include "KestrovanLive/capture/FaceCameraBase.h"
#include "KestrovanLive/platform/camera/CameraAuthorization.h"
#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/camera/CaptureDevice.h"
#include "KestrovanLive/platform/camera/CaptureSession.h"
#include "KestrovanLive/platform/camera/V4l2Io.h"
#include "KestrovanLive/platform/camera/VideoDataOutput.h"
#include "KestrovanLive/platform/host/HostLifecycle.h"
#include "KestrovanLive/platform/landmarks/DefaultLandmarkDetector.h"
#include "KestrovanLive/platform/runtime/Notifier.h"
#include "KestrovanLive/platform/runtime/SerialExecutor.h"
#include "KestrovanLive/shared/FaceState.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// The camera engine for machines without depth face tracking: captures the front camera
/// (a V4L2 webcam, or a replay source) in portrait, mirrored, and measures the face on
/// every frame with a face-landmark detector.
///
/// Each frame, on the engine's queue: it becomes the latest image, goes to the clip and
/// the previews, feeds the PAD and lighting analysers on every sixth frame (counted since
/// construction or the last restart), and yields a `FaceState` (see `rawFaceState` and
/// `smooth`) that the handler receives on the main loop. Detection runs on every frame;
/// without a detector (none can be made) every frame is measured as showing no face.
///
/// `start` configures and starts capture on the queue once the camera may be used; a
/// refused camera only sets `accessDenied`. While started, the engine stops capture when
/// the application goes to the background and starts it again on its return, at the end
/// of an interruption, and 0.3 s after a runtime error (an unplugged camera is looked for
/// again every 0.3 s). A camera that is missing, busy or not a camera it can read leaves
/// the session empty and delivers nothing. A host may use the engine directly: create it,
/// start it and take frames and grabs from it.
class CameraController final : public FaceCameraBase,
                               public SampleBufferDelegate,
                               public std::enable_shared_from_this<CameraController> {
    struct Key {
        explicit Key() = default;
    };

public:
    /// What the engine runs on. Each member left empty means this machine's own.
    struct Options {
        /// Which camera: the first webcam by default.
        CameraSettings settings;
        /// Makes the face-landmark detector (on the queue, when capture is first
        /// configured). Empty: `makeDefaultLandmarkDetector`.
        LandmarkDetectorFactory makeDetector;
        /// Null: `DeviceNodeAuthorization` for the settings.
        std::shared_ptr<CameraAuthorization> authorization;
        /// Null: `V4l2Io::system()`.
        std::shared_ptr<V4l2Io> io;
        /// Null: `HostLifecycle::shared()`.
        std::shared_ptr<HostLifecycle> lifecycle;
        /// Null: a new `SerialQueue` labelled `queueLabel`.
        std::shared_ptr<SerialExecutor> queue;
    };

    /// The label of the engine's own queue.
    static constexpr const char* queueLabel = "kestrovan.camera";
    /// How long after a runtime error capture is started again.
    static constexpr std::chrono::milliseconds runtimeErrorDelay{300};

    /// A new engine whose handler runs on `mainLoop`. Touches neither the camera nor the
    /// permission. The loop must outlive the engine's deliveries (a loop that is gone
    /// receives nothing).
    static std::shared_ptr<CameraController> create(MainLoop& mainLoop, Options options = {});
    CameraController(Key, MainLoop& mainLoop, Options options);
    ~CameraController() override;

    // FaceCamera.
    void start(FaceHandler onFace) override;
    void stop() override;
    /// Frames converted since construction or the last restart.
    std::int64_t framesDelivered() const override;
    void restart() override;
    /// None: the engine measures no depth.
    std::optional<DepthSignal> depthSignal() const override;
    /// "source" "vision", "active" whether a camera was found, and the camera's type,
    /// position, kind and model once one was.
    Value cameraInfo() const override;

    /// The capture session.
    CaptureSession& session() const { return *session_; }
    /// The engine mirrors the front camera: always true.
    bool frontMirror() const { return frontMirror_; }
    /// Why there is no face-landmark detector, once making one failed.
    std::optional<std::string> detectorError() const;

    /// One frame of the video output. On the queue.
    void captureOutput(const VideoSample& sample) override;

private:
    template <class Body>
    void onQueue(Body body);
    void configureSession();
    void applyPortraitAndMirroring();
    void registerObservers();
    void appBackground();
    void resumeSession();
    void runtimeError();
    void resumeNow();
    FaceLandmarkDetector* detector();

    // In the engine's field order; `onFace`, `latest`, `clip`, `pad`, `lighting`,
    // `lightingState`, `accessDenied`, `lastPoseDebug` and the specs are the base's.
    const std::shared_ptr<CaptureSession> session_;
    const std::shared_ptr<VideoDataOutput> output_;
    const std::shared_ptr<SerialExecutor> queue_;
    /// The camera of the last successful configuration; guarded by `stateLock`.
    std::shared_ptr<CaptureDevice> device_;
    const bool frontMirror_ = true;
    /// The last frame showed exactly one face. Queue only.
    bool faceSeen_ = false;
    /// Guarded by `stateLock`.
    std::int64_t frame_ = 0;
    /// The last delivered face. Queue only.
    std::optional<FaceState> smoothed_;

    const CameraSettings settings_;
    const LandmarkDetectorFactory makeDetector_;
    const std::shared_ptr<CameraAuthorization> authorization_;
    const std::shared_ptr<V4l2Io> io_;
    const std::shared_ptr<HostLifecycle> lifecycle_;
    /// Queue only.
    std::unique_ptr<FaceLandmarkDetector> detector_;
    bool detectorTried_ = false;
    /// Guarded by `stateLock`.
    std::optional<std::string> detectorError_;

    /// Guards `started_` and `observers_`.
    mutable std::mutex observersLock_;
    /// Between `start` and `stop`: notifications may start capture.
    bool started_ = false;
    std::vector<ObserverToken> observers_;
};

}  // namespace kestrovan
