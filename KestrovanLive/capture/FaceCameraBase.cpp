/*
 * Holds the latest camera frame and the shared settings behind one mutex, and passes frames and
 * face results on to their consumers. The capture side pushes each image in through acceptFrame,
 * which stores it, feeds the recorder and previews, and optionally runs the two analysers. The
 * grabs and the brightness sample later work from that stored image. Face results are instead
 * posted to the main loop, where the handler runs without the lock. The mutex is not recursive, so
 * code that holds it must not call a method here that takes it.
 */
#include "KestrovanLive/capture/FaceCameraBase.h"

#include "KestrovanLive/capture/ClipRecorder.h"
#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/FaceLuma.h"
#include "KestrovanLive/platform/value/Base64.h"

#include <algorithm>
#include <utility>

namespace kestrovan {
namespace {

float clamp01(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

FaceCameraBase::FaceCameraBase(LoopRef mainLoop) : mainLoop_(std::move(mainLoop)) {}

bool FaceCameraBase::accessDenied() const {
    std::lock_guard guard(stateLock);
    return state.accessDenied;
}

LightingAnalyzer::LightingState FaceCameraBase::lightingState() const {
    std::lock_guard guard(stateLock);
    return state.lightingState;
}

FrameSpec FaceCameraBase::selfieSpec() const {
    std::lock_guard guard(stateLock);
    return state.selfieSpec;
}

void FaceCameraBase::setSelfieSpec(const FrameSpec& spec) {
    std::lock_guard guard(stateLock);
    state.selfieSpec = spec;
}

FrameSpec FaceCameraBase::actionSpec() const {
    std::lock_guard guard(stateLock);
    return state.actionSpec;
}

void FaceCameraBase::setActionSpec(const FrameSpec& spec) {
    std::lock_guard guard(stateLock);
    state.actionSpec = spec;
}

std::shared_ptr<ClipRecorder> FaceCameraBase::clip() const {
    std::lock_guard guard(stateLock);
    return state.clip;
}

void FaceCameraBase::setClip(std::shared_ptr<ClipRecorder> recorder) {
    std::lock_guard guard(stateLock);
    // The swap keeps the old recorder's release (and whatever it does) out of the lock.
    std::swap(state.clip, recorder);
}

void FaceCameraBase::resetPad() {
    // The analyser is updated under this same lock, so a frame's score falls wholly before or
    // wholly after the reset.
    std::lock_guard guard(stateLock);
    state.pad.reset();
}

PadScore FaceCameraBase::padScore() const {
    std::lock_guard guard(stateLock);
    // All three values come from one locked read and so belong together. A raw average of 1.2 is
    // reported as 1.0; the frame count is not clamped.
    return {clamp01(state.pad.ema()), clamp01(state.pad.peak()), state.pad.n()};
}

std::optional<FrameProof> FaceCameraBase::grabSelfie() const { return grab(true, std::nullopt); }

std::optional<FrameProof> FaceCameraBase::grabFrame(std::optional<std::string> action) const {
    return grab(false, std::move(action));
}

// Copies the frame and the matching spec in one locked block, then encodes after it, so a slow
// JPEG does not hold up the camera queue. Both branches assign the spec, which makes the later
// dereference valid.
std::optional<FrameProof> FaceCameraBase::grab(bool selfie, std::optional<std::string> action) const {
    std::optional<Bitmap> frame;
    std::optional<FrameSpec> spec;
    {
        std::lock_guard guard(stateLock);
        frame = state.latest;
        spec = selfie ? state.selfieSpec : state.actionSpec;
    }
    if (!frame) return std::nullopt;
    return makeProof(*frame, *spec, std::move(action));
}

std::optional<FrameProof> FaceCameraBase::makeProof(const Bitmap& frame, const FrameSpec& spec,
                                                    std::optional<std::string> action) {
    const auto jpeg = cropAndScaleJpeg(frame, spec.width(), spec.height(), spec.quality());
    if (!jpeg) return std::nullopt;
    return FrameProof(base64Encode(*jpeg), std::move(action));
}

float FaceCameraBase::sampleFaceLuma() const {
    std::optional<Bitmap> frame;
    {
        std::lock_guard guard(stateLock);
        frame = state.latest;
    }
    // The qualifier selects the free function; unqualified, the name would find this member, which
    // takes no argument.
    return frame ? kestrovan::sampleFaceLuma(*frame) : -1.0f;
}

std::shared_ptr<CameraPreview> FaceCameraBase::makePreview() {
    auto preview = std::make_shared<CameraPreview>();
    std::lock_guard guard(stateLock);
    // Only weak references are kept, so a preview lives as long as its users hold it. Dead entries
    // are dropped here, which keeps the list from growing with each new preview.
    std::erase_if(previews_, [](const std::weak_ptr<CameraPreview>& p) { return p.expired(); });
    previews_.push_back(preview);
    return preview;
}

std::string FaceCameraBase::poseDebug() const {
    std::lock_guard guard(stateLock);
    return state.lastPoseDebug;
}

void FaceCameraBase::replaceHandler(FaceHandler onFace) {
    // An empty function is stored as a null pointer, so the delivery methods need to test only the
    // pointer.
    auto handler = onFace ? std::make_shared<const FaceHandler>(std::move(onFace)) : nullptr;
    std::lock_guard guard(stateLock);
    std::swap(state.onFace, handler);  // the previous handler is released after the lock
}

// Snapshots the recorder and the live previews under the lock, then calls them without it. The
// strong references keep each one alive during its call even if its owner lets go meanwhile.
void FaceCameraBase::acceptFrame(const Bitmap& image, bool analyse) {
    std::shared_ptr<ClipRecorder> recorder;
    std::vector<std::shared_ptr<CameraPreview>> previews;
    {
        std::lock_guard guard(stateLock);
        state.latest = image;
        recorder = state.clip;
        previews.reserve(previews_.size());
        for (const auto& weak : previews_) {
            if (auto preview = weak.lock()) previews.push_back(std::move(preview));
        }
    }
    // The recorder has its own lock; the previews theirs.
    if (recorder) recorder->append(image);
    for (const auto& preview : previews) preview->present(image);
    if (!analyse) return;

    // Drawing the thumbnails needs no lock; the PAD update and the stored state do.
    if (const auto thumb = PadAnalyzer::thumbnail(image)) {
        // A frame that yields no thumbnail skips only this update; the lighting analysis below
        // still runs.
        std::lock_guard guard(stateLock);
        state.pad.analyzeThumbnail(*thumb);
    }
    const auto measured = lighting.analyze(image, lightingCx, lightingCy);
    std::lock_guard guard(stateLock);
    state.lightingState = measured;
}

// Binds the handler at posting time: if A is replaced by B before the loop runs the call, A still
// receives this face, kept alive by the captured pointer.
void FaceCameraBase::deliverFace(const FaceState& face) {
    std::shared_ptr<const FaceHandler> handler;
    {
        std::lock_guard guard(stateLock);
        handler = state.onFace;
    }
    if (!handler) return;
    mainLoop_.post([handler = std::move(handler), face] { (*handler)(face); });
}

// Looks the handler up when the call runs, so after A is replaced by B, B receives the face. The
// lambda captures no this pointer and may outlive the engine, but the engine must exist while this
// method itself posts.
void FaceCameraBase::deliverFaceThrough(std::weak_ptr<const FaceCameraBase> engine, const FaceState& face) {
    mainLoop_.post([engine = std::move(engine), face] {
        std::shared_ptr<const FaceHandler> handler;
        if (const auto self = engine.lock()) {
            // Declared after the strong reference, the guard is destroyed first, so the mutex is
            // unlocked before the engine can be destroyed with it.
            std::lock_guard guard(self->stateLock);
            handler = self->state.onFace;
        }
        // The engine is released before the call: the handler may end its owner.
        if (handler) (*handler)(face);
    });
}

void FaceCameraBase::markAccessDenied() {
    std::lock_guard guard(stateLock);
    state.accessDenied = true;
}

void FaceCameraBase::storePoseDebug(std::string text) {
    std::lock_guard guard(stateLock);
    state.lastPoseDebug = std::move(text);
}

}  // namespace kestrovan
