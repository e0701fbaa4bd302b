/*
 * Plays a face-tracking device under a test's control. The session keeps two flags, running and
 * interrupted, which decide whether a delivered frame is passed to the base class's reporting.
 * State changes happen under lock_, and reports are made after it is released. The backend hands
 * out one shared session and stores permission requests until answer settles them.
 */
#include "KestrovanLive/platform/arface/ScriptedARSession.h"

#include <utility>

namespace kestrovan {

ARCamera ScriptedARSession::frontCamera() {
    ARCamera camera;
    camera.imageWidth = 1920;
    camera.imageHeight = 1440;
    // The principal point is half of 1920 and half of 1440. A point straight ahead therefore lands
    // in the middle of a portrait viewport: at (180, 240) when it is 360 by 480.
    camera.intrinsics = {1500, 1500, 960, 720};
    return camera;
}

ARFaceAnchor ScriptedARSession::faceAt(float distance) {
    ARFaceAnchor face;
    face.isTracked = true;
    // The camera looks along -z, so a distance of 0.5 puts the face at z = -0.5, which
    // projectPortrait reads as a depth of 0.5.
    face.transform = Float4x4::translation({0, 0, -distance});
    return face;
}

void ScriptedARSession::run(const ARFaceTrackingConfiguration& configuration, const ARRunOptions& options) {
    std::lock_guard guard(lock_);
    runs_.push_back({configuration, options});
    // interrupted_ is left alone, so a run during an interruption still delivers no frames until
    // endInterruption.
    running_ = true;
}

void ScriptedARSession::pause() {
    std::lock_guard guard(lock_);
    ++pauses_;
    running_ = false;
}

bool ScriptedARSession::deliver(ARFrame frame) {
    {
        std::lock_guard guard(lock_);
        if (!running_ || interrupted_) return false;
    }
    reportFrame(std::move(frame));
    // True means the frame was handed to reportFrame; without a queue or a living delegate it is
    // still dropped there.
    return true;
}

void ScriptedARSession::fail(std::string message) {
    {
        std::lock_guard guard(lock_);
        // Cleared before the report is queued, so a delegate that calls run from sessionDidFail
        // does not have its restart undone.
        running_ = false;
    }
    reportFailure({std::move(message)});
}

void ScriptedARSession::interrupt() {
    {
        std::lock_guard guard(lock_);
        // running_ keeps its value, so a running session takes frames again after endInterruption
        // without a new run.
        interrupted_ = true;
    }
    reportInterruption();
}

void ScriptedARSession::endInterruption() {
    {
        std::lock_guard guard(lock_);
        interrupted_ = false;
    }
    reportInterruptionEnd();
}

std::vector<ScriptedARSession::Run> ScriptedARSession::runs() const {
    std::lock_guard guard(lock_);
    return runs_;
}

std::size_t ScriptedARSession::pauseCount() const {
    std::lock_guard guard(lock_);
    return pauses_;
}

bool ScriptedARSession::running() const {
    std::lock_guard guard(lock_);
    return running_;
}

bool ScriptedARSession::interrupted() const {
    std::lock_guard guard(lock_);
    return interrupted_;
}

ScriptedARFaceBackend::ScriptedARFaceBackend(VideoAuthorization authorization, bool supported)
    : supported_(supported), authorization_(authorization) {}

bool ScriptedARFaceBackend::isFaceTrackingSupported() const { return supported_; }

std::shared_ptr<ARSession> ScriptedARFaceBackend::makeSession() {
    std::lock_guard guard(lock_);
    // Counts calls, not distinct sessions, since the same one is returned.
    ++made_;
    return session_;
}

ARFaceBackend::VideoAuthorization ScriptedARFaceBackend::videoAuthorization() const {
    std::lock_guard guard(lock_);
    return authorization_;
}

void ScriptedARFaceBackend::requestVideoAccess(std::function<void(bool granted)> answer) {
    std::lock_guard guard(lock_);
    pending_.push_back(std::move(answer));
}

void ScriptedARFaceBackend::setVideoAuthorization(VideoAuthorization authorization) {
    std::lock_guard guard(lock_);
    authorization_ = authorization;
}

std::size_t ScriptedARFaceBackend::pendingRequests() const {
    std::lock_guard guard(lock_);
    return pending_.size();
}

void ScriptedARFaceBackend::answer(bool granted) {
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard guard(lock_);
        authorization_ = granted ? VideoAuthorization::authorized : VideoAuthorization::denied;
        // Taking the callbacks out lets them run without lock_, which is not recursive: an answer
        // may call back into this backend. A request made from within an answer waits for the next
        // call of answer.
        waiting.swap(pending_);
    }
    for (auto& answer : waiting) {
        if (answer) answer(granted);
    }
}

std::size_t ScriptedARFaceBackend::sessionsMade() const {
    std::lock_guard guard(lock_);
    return made_;
}

}  // namespace kestrovan
