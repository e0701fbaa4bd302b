/*
 * Plays the part of a camera by feeding supplied frames and faces through the shared base class.
 * Single pushes, timed scripts and the steady stream all end in pushFrame, which drops frames
 * unless the camera is running. A granted start sets that state, stop clears it, and restart can
 * set it again once access was granted. Simulated conditions, counters and the running state are
 * guarded by stateLock, while timers and stream settings belong to the loop's thread.
 */
#include "KestrovanLive/capture/ScriptedCamera.h"

#include "KestrovanLive/capture/CameraInfo.h"

#include <algorithm>
#include <utility>

namespace kestrovan {
namespace {

Value scriptedInfo() {
    CameraInfo info;
    info.source = "scripted";
    info.active = true;
    return info.toValue();
}

}  // namespace

ScriptedCamera::ScriptedCamera(MainLoop& loop)
    : FaceCameraBase(loop.ref()), loop_(loop), loopRef_(loop.ref()), info_(scriptedInfo()) {}

// The loop is held by plain reference, so loopRef_ must be checked before loop_ is touched.
ScriptedCamera::~ScriptedCamera() {
    // Pending jobs check `alive_` and do nothing once it is gone; withdrawing them as well
    // keeps a long-lived loop's queue clean. A loop that is gone needs nothing.
    if (loopRef_.expired()) return;
    if (feedTimer_) loop_.cancel(feedTimer_);
    for (const TimerId id : scriptTimers_) loop_.cancel(id);
}

// Jobs capture a bare this. The weak pointer expires with the camera, so a job that fires later
// skips its body.
template <class Job>
TimerId ScriptedCamera::after(Duration delay, Job job) {
    return loop_.postDelayed(delay, [alive = std::weak_ptr<Alive>(alive_), job = std::move(job)]() mutable {
        if (!alive.expired()) job();
    });
}

void ScriptedCamera::start(FaceHandler onFace) {
    replaceHandler(std::move(onFace));
    Permission permission;
    Duration delay;
    {
        // The settings are copied and the lock released before the switch, because grant and
        // setPermission take the same lock.
        std::lock_guard guard(stateLock);
        ++startCalls_;
        permission = permission_;
        delay = promptDelay_;
    }
    switch (permission) {
        case Permission::granted: grant(); break;
        case Permission::denied: markAccessDenied(); break;
        case Permission::promptGranted:
            after(delay, [this] {
                // The answer is stored as the new permission, so a later start proceeds without
                // another prompt. The prompt delay falls back to zero as well.
                setPermission(Permission::granted);
                grant();
            });
            break;
        case Permission::promptDenied:
            after(delay, [this] {
                setPermission(Permission::denied);
                markAccessDenied();
            });
            break;
    }
}

void ScriptedCamera::grant() {
    {
        std::lock_guard guard(stateLock);
        granted_ = true;
        running_ = true;
    }
    scheduleFeed();
}

// Only the stream's timer is withdrawn. Script entries keep their times and are dropped if they
// come due while stopped; the stream's face and interval are kept for the next start.
void ScriptedCamera::stop() {
    {
        std::lock_guard guard(stateLock);
        ++stopCalls_;
        running_ = false;
    }
    if (feedTimer_) loop_.cancel(std::exchange(feedTimer_, TimerId{}));
}

std::int64_t ScriptedCamera::framesDelivered() const {
    std::lock_guard guard(stateLock);
    return frame_;
}

void ScriptedCamera::restart() {
    {
        std::lock_guard guard(stateLock);
        ++restartCalls_;
        // After a refusal the call is still counted, but the frame counter and the running state
        // stay as they are.
        if (state.accessDenied) return;
        frame_ = 0;
        // Stopping leaves granted_ set, so this also resumes a stopped camera.
        if (granted_) running_ = true;
    }
    scheduleFeed();
}

void ScriptedCamera::resetPad() {
    {
        std::lock_guard guard(stateLock);
        ++resetPadCalls_;
    }
    FaceCameraBase::resetPad();
}

PadScore ScriptedCamera::padScore() const {
    {
        std::lock_guard guard(stateLock);
        // A forced score wins; otherwise the lock is released before the base class is asked.
        if (forcedPad_) return *forcedPad_;
    }
    return FaceCameraBase::padScore();
}

LightingAnalyzer::LightingState ScriptedCamera::lightingState() const {
    {
        std::lock_guard guard(stateLock);
        if (forcedLighting_) return *forcedLighting_;
    }
    return FaceCameraBase::lightingState();
}

std::optional<DepthSignal> ScriptedCamera::depthSignal() const {
    std::lock_guard guard(stateLock);
    return depth_;
}

Value ScriptedCamera::cameraInfo() const {
    std::lock_guard guard(stateLock);
    return info_;
}

bool ScriptedCamera::pushFrame(const FaceState& face, std::optional<Bitmap> image) {
    std::optional<Bitmap> frame = std::move(image);
    bool analyse = false;
    {
        std::lock_guard guard(stateLock);
        if (!running_) return false;
        // An image passed with the call takes precedence over the stored frame image.
        if (!frame) frame = frameImage_;
        ++frame_;
        // Frames without an image advance the counter too. If one of them lands on a multiple of
        // the interval, that analysis is skipped, not moved to the next frame.
        analyse = frame_ % analysisInterval == 0;
    }
    if (frame) acceptFrame(*frame, analyse);
    deliverFace(face);
    return true;
}

void ScriptedCamera::play(std::vector<ScriptedFrame> script) {
    Duration due{};
    for (auto& entry : script) {
        // Delays add up, so entries of 0, 100 and 50 ms come due at 0, 100 and 150 ms; a negative
        // delay counts as 0. A second call adds its entries to those still pending.
        due += std::max(entry.after, Duration::zero());
        scriptTimers_.push_back(after(due, [this, face = entry.face, image = std::move(entry.image)]() mutable {
            pushFrame(face, std::move(image));
        }));
    }
}

void ScriptedCamera::cancelScript() {
    for (const TimerId id : scriptTimers_) loop_.cancel(id);
    scriptTimers_.clear();
}

void ScriptedCamera::feed(const FaceState& face, Duration interval) {
    feeding_ = true;
    feedFace_ = face;
    feedInterval_ = std::max<Duration>(interval, std::chrono::milliseconds(1));
    // A pending timer would make scheduleFeed return at once, so it is withdrawn to let the new
    // interval apply immediately.
    if (feedTimer_) loop_.cancel(std::exchange(feedTimer_, TimerId{}));
    scheduleFeed();
}

void ScriptedCamera::setFeedFace(const FaceState& face) { feedFace_ = face; }

void ScriptedCamera::stopFeed() {
    feeding_ = false;
    if (feedTimer_) loop_.cancel(std::exchange(feedTimer_, TimerId{}));
}

// Keeps at most one stream timer pending. Each shot arms the next, and the chain ends when the
// stream or the camera stops; grant, restart or feed begins it anew. Callers must have released
// stateLock, since running() takes it.
void ScriptedCamera::scheduleFeed() {
    if (!feeding_ || feedTimer_ || !running()) return;
    feedTimer_ = after(feedInterval_, [this] {
        // The id is cleared first, or the call below would take this fired timer for a pending one
        // and end the stream.
        feedTimer_ = TimerId{};
        // The face is read when the timer fires, so setFeedFace needs no rescheduling.
        pushFrame(feedFace_);
        scheduleFeed();
    });
}

void ScriptedCamera::setFrameImage(std::optional<Bitmap> image) {
    std::lock_guard guard(stateLock);
    frameImage_ = std::move(image);
}

void ScriptedCamera::setPermission(Permission permission, Duration answerAfter) {
    std::lock_guard guard(stateLock);
    permission_ = permission;
    promptDelay_ = answerAfter;
}

void ScriptedCamera::setLightingState(std::optional<LightingAnalyzer::LightingState> forced) {
    std::lock_guard guard(stateLock);
    forcedLighting_ = forced;
}

void ScriptedCamera::setPadScore(std::optional<PadScore> forced) {
    std::lock_guard guard(stateLock);
    forcedPad_ = forced;
}

void ScriptedCamera::setDepthSignal(std::optional<DepthSignal> signal) {
    std::lock_guard guard(stateLock);
    depth_ = signal;
}

void ScriptedCamera::setPoseDebug(std::string text) { storePoseDebug(std::move(text)); }

void ScriptedCamera::setCameraInfo(Value info) {
    std::lock_guard guard(stateLock);
    info_ = std::move(info);
}

bool ScriptedCamera::running() const {
    std::lock_guard guard(stateLock);
    return running_;
}

int ScriptedCamera::startCalls() const {
    std::lock_guard guard(stateLock);
    return startCalls_;
}

int ScriptedCamera::stopCalls() const {
    std::lock_guard guard(stateLock);
    return stopCalls_;
}

int ScriptedCamera::restartCalls() const {
    std::lock_guard guard(stateLock);
    return restartCalls_;
}

int ScriptedCamera::resetPadCalls() const {
    std::lock_guard guard(stateLock);
    return resetPadCalls_;
}

}  // namespace kestrovan
