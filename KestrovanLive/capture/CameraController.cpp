/*
 * Captures video from a front camera and measures a face on each frame by landmark detection.
 * Public calls post their capture work to one serial queue, where `configureSession` builds the
 * session and `captureOutput` later receives the frames, so the detector and the smoothing state
 * need no lock. `stateLock` guards what other threads read, such as the frame count and the
 * device. `observersLock_` guards `started_`, which decides whether a notification may start
 * capture again; `stop` clears it before queuing the actual halt.
 */
#include "KestrovanLive/capture/CameraController.h"

#include "KestrovanLive/capture/CameraInfo.h"
#include "KestrovanLive/capture/LandmarkFaceState.h"
#include "KestrovanLive/platform/camera/CameraDiscovery.h"
#include "KestrovanLive/platform/camera/CaptureDeviceInput.h"
#include "KestrovanLive/platform/camera/CaptureError.h"
#include "KestrovanLive/platform/runtime/SerialQueue.h"

#include <exception>
#include <utility>

namespace kestrovan {

namespace {

std::shared_ptr<V4l2Io> ioOrSystem(std::shared_ptr<V4l2Io> io) { return io ? std::move(io) : V4l2Io::system(); }

const char* positionName(CameraPosition position) {
    switch (position) {
        case CameraPosition::front: return "front";
        case CameraPosition::back: return "back";
        case CameraPosition::unspecified: return "unspecified";
    }
    // Reached only by a value outside the enumeration; with no default case above, a compiler can
    // still warn when a new position is not handled.
    return "unspecified";
}

}  // namespace

std::shared_ptr<CameraController> CameraController::create(MainLoop& mainLoop, Options options) {
    return std::make_shared<CameraController>(Key{}, mainLoop, std::move(options));
}

// Members are initialised in the order the class declares them, so `authorization_` comes before
// `io_`. That is why it copies `options.io` and only `io_` moves it: swapping the two declarations
// would hand the authorization an emptied pointer.
CameraController::CameraController(Key, MainLoop& mainLoop, Options options)
    : FaceCameraBase(mainLoop.ref()),
      session_(std::make_shared<CaptureSession>()),
      output_(std::make_shared<VideoDataOutput>()),
      queue_(options.queue ? std::move(options.queue) : std::make_shared<SerialQueue>(queueLabel)),
      settings_(options.settings),
      makeDetector_(options.makeDetector ? std::move(options.makeDetector) : LandmarkDetectorFactory(makeDefaultLandmarkDetector)),
      authorization_(options.authorization
                         ? std::move(options.authorization)
                         : std::make_shared<DeviceNodeAuthorization>(options.settings, ioOrSystem(options.io))),
      io_(ioOrSystem(std::move(options.io))),
      lifecycle_(options.lifecycle ? std::move(options.lifecycle) : HostLifecycle::shared()) {}

CameraController::~CameraController() {
    {
        std::lock_guard guard(observersLock_);
        observers_.clear();
    }
    // The capture thread ends before the output and the session go.
    session_->stopRunning();
}

// Runs `body` later on the queue, with a strong pointer that keeps the engine alive until it
// returns. Work whose engine has gone by then is dropped. The caller does not wait, so nothing may
// rely on the body having run when this returns.
template <class Body>
void CameraController::onQueue(Body body) {
    queue_->post([weak = weak_from_this(), body = std::move(body)] {
        if (const auto self = weak.lock()) body(*self);
    });
}

void CameraController::start(FaceHandler onFace) {
    replaceHandler(std::move(onFace));
    {
        std::lock_guard guard(observersLock_);
        // Set before any configuration is queued, because `registerObservers` at its end registers
        // nothing while this is false.
        started_ = true;
    }
    switch (authorization_->status()) {
        case CameraAuthorizationStatus::notDetermined:
            authorization_->requestAccess([weak = weak_from_this()](bool granted) {
                const auto self = weak.lock();
                if (!self) return;
                if (!granted) {
                    self->markAccessDenied();
                    return;
                }
                // The answer may come on another thread, so configuration moves to the queue like
                // in the authorised case.
                self->onQueue([](CameraController& engine) { engine.configureSession(); });
            });
            break;
        case CameraAuthorizationStatus::authorized:
            onQueue([](CameraController& engine) { engine.configureSession(); });
            break;
        case CameraAuthorizationStatus::denied:
        case CameraAuthorizationStatus::restricted: markAccessDenied(); break;
    }
}

void CameraController::stop() {
    std::vector<ObserverToken> removed;
    {
        std::lock_guard guard(observersLock_);
        started_ = false;
        removed = std::move(observers_);
        // A moved-from vector is valid but its content is unspecified; this makes it empty for
        // certain.
        observers_.clear();
    }
    removed.clear();  // the observations end here, outside the lock
    // Queued behind a configuration already waiting there, so a quick start and stop ends with
    // capture stopped.
    onQueue([](CameraController& engine) { engine.session_->stopRunning(); });
}

std::int64_t CameraController::framesDelivered() const {
    std::lock_guard guard(stateLock);
    return frame_;
}

void CameraController::restart() {
    onQueue([](CameraController& engine) {
        // A refused camera leaves everything as it is, counters included.
        if (engine.accessDenied()) return;
        CaptureSession& session = *engine.session_;
        session.stopRunning();
        for (const auto& input : session.inputs()) session.removeInput(input);
        for (const auto& output : session.outputs()) session.removeOutput(output);
        // Forgets the last face, so the first one after the restart is not smoothed against a face
        // from before it.
        engine.smoothed_.reset();
        {
            // Only the counter needs the lock here, since `framesDelivered` reads it from other
            // threads; the fields around it belong to the queue. Counting from 0 also restarts the
            // analysis rhythm.
            std::lock_guard guard(engine.stateLock);
            engine.frame_ = 0;
        }
        engine.faceSeen_ = false;
        // The detector is kept and only reset: `detectorTried_` stays true, so `configureSession`
        // does not build a new one.
        if (engine.detector_) engine.detector_->reset();
        engine.configureSession();
    });
}

std::optional<DepthSignal> CameraController::depthSignal() const { return std::nullopt; }

Value CameraController::cameraInfo() const {
    std::shared_ptr<CaptureDevice> device;
    {
        std::lock_guard guard(stateLock);
        // The copied pointer keeps the device alive outside the lock, even if a new configuration
        // replaces `device_` meanwhile.
        device = device_;
    }
    CameraInfo info;
    info.source = "vision";
    if (!device) return info.toValue();
    const CaptureDeviceInfo described = device->info();
    const bool external = described.deviceType == "ExternalCamera";
    info.active = true;
    info.cameraType = described.deviceType;
    info.cameraPosition = positionName(described.position);
    // A front camera whose type contains "BuiltIn" counts; "ExternalCamera" does not, even when
    // its position is front.
    info.isPhysicalFront = !external && described.deviceType.find("BuiltIn") != std::string::npos &&
                           described.position == CameraPosition::front;
    info.isExternalOrContinuity = external;
    info.modelId = described.modelID;
    return info.toValue();
}

std::optional<std::string> CameraController::detectorError() const {
    std::lock_guard guard(stateLock);
    return detectorError_;
}

FaceLandmarkDetector* CameraController::detector() {
    if (detectorTried_) return detector_.get();
    // Set before the attempt, so a factory that throws or returns null is not tried again on each
    // frame. Later calls then return null, and the reason stays in `detectorError_`.
    detectorTried_ = true;
    std::optional<std::string> failure;
    try {
        detector_ = makeDetector_();
        if (!detector_) failure = "the detector factory made no detector";
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        std::lock_guard guard(stateLock);
        detectorError_ = std::move(failure);
    }
    return detector_.get();
}

// Must run on the queue, as it touches the detector. Changes are bracketed by begin and commit, so
// the early returns commit too; they leave without starting capture or registering observers.
void CameraController::configureSession() {
    detector();  // a model loads here, before the first frame

    CaptureSession& session = *session_;
    session.beginConfiguration();
    session.setSessionPreset(CaptureSession::Preset::high);

    const std::shared_ptr<CaptureDevice> camera = findFrontCamera(settings_, io_);
    if (!camera) {
        session.commitConfiguration();
        return;
    }
    std::shared_ptr<CaptureDeviceInput> input;
    try {
        input = std::make_shared<CaptureDeviceInput>(camera);
    } catch (const CaptureError& error) {
        // A camera the user may not open is a refused permission; any other failure leaves
        // the session empty.
        if (error.kind() == CaptureError::Kind::accessDenied) markAccessDenied();
        session.commitConfiguration();
        return;
    }
    {
        // Published only once the input could be made, so `cameraInfo` does not describe a camera
        // that failed to open.
        std::lock_guard guard(stateLock);
        device_ = camera;
    }
    if (session.canAddInput(*input)) session.addInput(input);

    // BGRA frames to this engine on its queue; the output always discards late frames.
    output_->setPixelFormat(VideoDataOutput::PixelFormat::bgra);
    // Frames arrive on the same queue as the configuration, so none is handled while this method
    // is still running.
    output_->setSampleBufferDelegate(weak_from_this(), queue_);
    if (session.canAddOutput(*output_)) session.addOutput(output_);

    applyPortraitAndMirroring();

    // Focus and exposure are optional: if the lock is not granted, capture starts with the
    // device's current settings.
    if (camera->lockForConfiguration()) {
        if (camera->isContinuousAutoFocusSupported()) camera->setContinuousAutoFocus();
        if (camera->isContinuousAutoExposureSupported()) camera->setContinuousAutoExposure();
        camera->unlockForConfiguration();
    }

    session.commitConfiguration();
    session.startRunning();

    // Applied again on the running session; the method sets fixed values, so repeating it is
    // harmless.
    applyPortraitAndMirroring();
    registerObservers();
}

void CameraController::applyPortraitAndMirroring() {
    const auto connection = output_->connection();
    // Without a connection there is nothing to orient, and the settings are skipped.
    if (!connection) return;
    if (connection->isVideoOrientationSupported()) connection->setVideoOrientation(VideoOrientation::portrait);
    if (connection->isVideoMirroringSupported()) {
        // Switched off first, so that automatic adjustment does not override the value set next.
        connection->setAutomaticallyAdjustsVideoMirroring(false);
        connection->setVideoMirrored(true);
    }
}

void CameraController::registerObservers() {
    // Declared before the guard so that it is destroyed after it: the old observations end once
    // the lock is released. Replacing them keeps a second configuration from handling each
    // notification twice.
    std::vector<ObserverToken> replaced;
    std::lock_guard guard(observersLock_);
    // A stop() that came while this configuration was queued has removed the observers for
    // good: registering them now would let a later notification start capture again.
    if (!started_) return;
    const std::weak_ptr<CameraController> weak = weak_from_this();
    replaced = std::move(observers_);
    observers_.clear();
    observers_.push_back(lifecycle_->observeDidEnterBackground([weak] {
        if (const auto self = weak.lock()) self->appBackground();
    }));
    observers_.push_back(lifecycle_->observeWillEnterForeground([weak] {
        if (const auto self = weak.lock()) self->resumeSession();
    }));
    observers_.push_back(session_->observeInterruptionEnded([weak] {
        if (const auto self = weak.lock()) self->resumeSession();
    }));
    observers_.push_back(session_->observeRuntimeError([weak](const CaptureError&) {
        if (const auto self = weak.lock()) self->runtimeError();
    }));
}

// Leaves `started_` and the observers alone, so the return to the foreground can resume capture.
void CameraController::appBackground() {
    onQueue([](CameraController& engine) { engine.session_->stopRunning(); });
}

void CameraController::resumeSession() {
    onQueue([](CameraController& engine) { engine.resumeNow(); });
}

void CameraController::runtimeError() {
    queue_->postAfter(runtimeErrorDelay, [weak = weak_from_this()] {
        // Already on the queue here, so `resumeNow` is called directly.
        if (const auto self = weak.lock()) self->resumeNow();
    });
}

void CameraController::resumeNow() {
    {
        // A handler already on its way when stop() came must not start capture again.
        std::lock_guard guard(observersLock_);
        if (!started_) return;
    }
    // The lock is released by now, but a `stop` arriving at this point queues its halt behind this
    // call, so capture still ends. The running check makes overlapping notifications, such as
    // foreground and interruption end, start it once.
    if (!accessDenied() && !session_->isRunning()) session_->startRunning();
}

void CameraController::captureOutput(const VideoSample& sample) {
    // 1. A frame without a pixel buffer is dropped.
    if (!sample.pixelBuffer) return;
    const Bitmap& pixelBuffer = *sample.pixelBuffer;

    // 2-3. The output's buffer is an immutable BGRA bitmap, upright and mirrored: it is the
    // frame's image as it is.
    const Bitmap& image = pixelBuffer;
    std::int64_t frame = 0;
    {
        std::lock_guard guard(stateLock);
        frame = ++frame_;
    }
    acceptFrame(image, frame % analysisInterval == 0);

    // 4. Detection on the pixel buffer; a failed detection counts as no faces.
    std::vector<FaceObservation> observations;
    // Without a detector the list stays empty and the frame still goes through measuring,
    // smoothing and delivery.
    if (FaceLandmarkDetector* faces = detector()) {
        if (auto found = faces->detect(pixelBuffer)) observations = std::move(*found);
    }

    // 5-7.
    LandmarkMeasurement measured = rawFaceState(observations);
    // A frame that yields no pose text stores none, so this call does not overwrite the earlier
    // text.
    if (measured.poseDebug) storePoseDebug(std::move(*measured.poseDebug));
    // Depends on the previous frame's result, so frames must be handled one at a time and in
    // order, which the serial queue provides.
    const FaceState face = smooth(measured.face, smoothed_);
    faceSeen_ = face.present && !face.multi;
    deliverFace(face);
}

}  // namespace kestrovan
