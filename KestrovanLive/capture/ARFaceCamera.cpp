/*
 * Runs a face-tracking session and turns its frames into images for the shared camera base and
 * face reports for the handler. Creation makes the engine the session's delegate; starting,
 * retrying after a failure and resuming after an interruption all meet in `runSession`, which does
 * nothing unless a start is in force. `runLock_` covers running and pausing, while `stateLock`
 * covers what the queue shares with callers: frame counter, preview size and depth relief.
 * Deferred callbacks hold weak pointers, so they do not prolong the engine's life.
 */
#include "KestrovanLive/capture/ARFaceCamera.h"

#include "KestrovanLive/capture/ARFaceMeasurement.h"
#include "KestrovanLive/capture/CameraInfo.h"
#include "KestrovanLive/platform/image/Rotation.h"
#include "KestrovanLive/platform/runtime/SerialQueue.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace kestrovan {

ARFaceTrackingConfiguration ARFaceCamera::configuration() {
    return {.maximumNumberOfTrackedFaces = 1, .isLightEstimationEnabled = false};
}

ARRunOptions ARFaceCamera::runOptions() { return {.resetTracking = true, .removeExistingAnchors = true}; }

std::shared_ptr<ARFaceCamera> ARFaceCamera::create(MainLoop& mainLoop, Options options) {
    auto camera = std::make_shared<ARFaceCamera>(Key{}, mainLoop, std::move(options));
    // Set here because the constructor has no shared pointer to the engine to hand out yet.
    camera->arSession_->setDelegate(camera, camera->workQueue_);
    return camera;
}

ARFaceCamera::ARFaceCamera(Key, MainLoop& mainLoop, Options options)
    : FaceCameraBase(mainLoop.ref()),
      backend_(options.backend ? std::move(options.backend) : ARFaceBackend::platform()),
      arSession_(backend_->makeSession()),
      workQueue_(options.queue ? std::move(options.queue) : std::make_shared<SerialQueue>(queueLabel)),
      mainLoop_(mainLoop.ref()) {}

void ARFaceCamera::start(FaceHandler onFace) {
    replaceHandler(std::move(onFace));
    {
        // Set before permission is asked: if `stop` comes before the answer, the posted
        // `runSession` finds the flag false and runs nothing.
        std::lock_guard guard(runLock_);
        wanted_ = true;
    }
    using Authorization = ARFaceBackend::VideoAuthorization;
    switch (backend_->videoAuthorization()) {
        case Authorization::notDetermined:
            backend_->requestVideoAccess([weak = weak_from_this(), loop = mainLoop_](bool granted) {
                if (!granted) {
                    if (const auto self = weak.lock()) self->markAccessDenied();
                    return;
                }
                loop.post([weak] {
                    if (const auto self = weak.lock()) self->runSession();
                });
            });
            break;
        case Authorization::authorized: runSession(); break;
        case Authorization::denied:
        case Authorization::restricted: markAccessDenied(); break;
    }
}

void ARFaceCamera::stop() {
    // One lock over flag and pause: a concurrent `runSession` either runs before this pause or
    // sees the flag cleared.
    std::lock_guard guard(runLock_);
    wanted_ = false;
    arSession_->pause();
}

void ARFaceCamera::runSession() {
    std::lock_guard guard(runLock_);
    if (!wanted_) return;
    arSession_->run(configuration(), runOptions());
}

std::int64_t ARFaceCamera::framesDelivered() const { return 1; }

void ARFaceCamera::restart() {}

void ARFaceCamera::resetPad() {
    std::lock_guard guard(stateLock);
    state.pad.reset();
    depthReliefMax_ = 0;
}

std::shared_ptr<CameraPreview> ARFaceCamera::makePreview() {
    auto preview = FaceCameraBase::makePreview();
    // Used only for comparison, not dereferenced. Capturing it instead of `preview` keeps the
    // callback from owning the preview it is set on.
    const CameraPreview* const id = preview.get();
    preview->setOnLayout([weak = weak_from_this(), id](CameraPreview::Size size) {
        if (const auto self = weak.lock()) self->previewLaidOut(id, size);
    });
    std::lock_guard guard(stateLock);
    scnView_ = preview;
    scnViewId_ = id;
    scnViewSize_ = preview->size();
    return preview;
}

void ARFaceCamera::previewLaidOut(const CameraPreview* preview, CameraPreview::Size size) {
    std::lock_guard guard(stateLock);
    // Older previews may still report layouts; only the newest one's size counts.
    if (preview == scnViewId_) scnViewSize_ = size;
}

std::optional<DepthSignal> ARFaceCamera::depthSignal() const {
    std::lock_guard guard(stateLock);
    return DepthSignal(depthReliefMax_ > depthReliefThreshold, depthReliefMax_);
}

Value ARFaceCamera::cameraInfo() const {
    CameraInfo info;
    info.source = "arkit";
    info.active = true;
    info.cameraType = "builtInTrueDepthCamera";
    info.cameraPosition = "front";
    info.isPhysicalFront = true;
    info.isExternalOrContinuity = false;
    return info.toValue();
}

void ARFaceCamera::sessionDidUpdate(const ARFrame& frame) {
    std::int64_t n = 0;
    {
        std::lock_guard guard(stateLock);
        n = ++frameN_;
    }

    // The sensor's landscape buffer, a quarter turn clockwise: upright portrait.
    if (frame.capturedImage) {
        // A failed rotation skips the image only; the face is still measured below. Frames without
        // an image are counted too, so if frame 6 has none, the next one analysed is frame 12.
        if (const auto image = rotateClockwise(*frame.capturedImage)) acceptFrame(*image, n % analysisInterval == 0);
    }

    const ARFaceAnchor* first = nullptr;
    std::size_t faces = 0;
    for (const AnyARAnchor& anchor : frame.anchors) {
        if (const auto* face = std::get_if<ARFaceAnchor>(&anchor)) {
            // The first face anchor decides: when it is untracked the frame reports no face, even
            // if a later one is tracked.
            if (!first) first = face;
            ++faces;
        }
    }
    if (!first || !first->isTracked) {
        deliverFaceThrough(weak_from_this(), FaceState::noFace());
        return;
    }

    std::optional<ViewportSize> preview;
    {
        std::lock_guard guard(stateLock);
        // A preview that has gone leaves this empty, and `measureFace` falls back to its default
        // viewport.
        if (!scnView_.expired()) preview = ViewportSize{scnViewSize_.width, scnViewSize_.height};
    }
    // Measured outside the lock, so readers such as `depthSignal` do not wait for the mesh scan.
    ARFaceMeasurement measured = measureFace(frame, *first, faces > 1, preview);
    {
        std::lock_guard guard(stateLock);
        if (measured.relief) depthReliefMax_ = std::max(depthReliefMax_, *measured.relief);
        state.lastPoseDebug = std::move(measured.poseDebug);
    }
    deliverFaceThrough(weak_from_this(), measured.face);
}

void ARFaceCamera::sessionDidFail(const ARSessionError&) {
    // A retry that falls due after `stop` ends at the `wanted_` check in `runSession`.
    workQueue_->postAfter(failureRetryDelay, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->runSession();
    });
}

void ARFaceCamera::sessionWasInterrupted() {}

void ARFaceCamera::sessionInterruptionEnded() { runSession(); }

}  // namespace kestrovan
