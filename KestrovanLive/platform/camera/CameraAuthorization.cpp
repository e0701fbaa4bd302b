/*
 * Judges camera permission in two ways: by trying to open device nodes, or from a status held in
 * memory. The first checks the nodes afresh at each call and answers a request before returning.
 * The second queues request callbacks until `answer` is called, with one mutex guarding both the
 * status and the queue.
 */
#include "KestrovanLive/platform/camera/CameraAuthorization.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace kestrovan {

namespace {

enum class NodeAccess { allowed, refused, absent };

NodeAccess tryNode(V4l2Io& io, const std::string& path) {
    const int fd = io.open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        io.close(fd);
        return NodeAccess::allowed;
    }
    // `errno` is read straight after the failed open, since another call in between could
    // overwrite it.
    if (errno == EACCES || errno == EPERM) return NodeAccess::refused;
    return errno == ENOENT ? NodeAccess::absent : NodeAccess::allowed;  // busy or odd: not a refusal
}

}  // namespace

DeviceNodeAuthorization::DeviceNodeAuthorization(CameraSettings settings, std::shared_ptr<V4l2Io> io)
    : settings_(std::move(settings)), io_(std::move(io)) {}

CameraAuthorizationStatus DeviceNodeAuthorization::status() {
    using Status = CameraAuthorizationStatus;
    if (settings_.replayPath) return Status::authorized;
    if (settings_.devicePath) {
        return tryNode(*io_, *settings_.devicePath) == NodeAccess::refused ? Status::denied : Status::authorized;
    }
    // One node that opens settles the matter, so a refusal only counts once the loop ends: refused
    // then allowed gives authorized, refused then absent gives denied.
    bool refused = false;
    for (const std::string& node : io_->deviceNodes()) {
        switch (tryNode(*io_, node)) {
            case NodeAccess::allowed: return Status::authorized;
            case NodeAccess::refused: refused = true; break;
            case NodeAccess::absent: break;
        }
    }
    return refused ? Status::denied : Status::authorized;
}

void DeviceNodeAuthorization::requestAccess(std::function<void(bool granted)> answer) {
    answer(status() == CameraAuthorizationStatus::authorized);
}

ScriptedCameraAuthorization::ScriptedCameraAuthorization(CameraAuthorizationStatus status) : status_(status) {}

CameraAuthorizationStatus ScriptedCameraAuthorization::status() {
    std::lock_guard guard(lock_);
    return status_;
}

void ScriptedCameraAuthorization::setStatus(CameraAuthorizationStatus status) {
    std::lock_guard guard(lock_);
    status_ = status;
}

void ScriptedCameraAuthorization::requestAccess(std::function<void(bool granted)> answer) {
    std::lock_guard guard(lock_);
    pending_.push_back(std::move(answer));
}

std::size_t ScriptedCameraAuthorization::pendingRequests() const {
    std::lock_guard guard(lock_);
    return pending_.size();
}

void ScriptedCameraAuthorization::answer(bool granted) {
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard guard(lock_);
        status_ = granted ? CameraAuthorizationStatus::authorized : CameraAuthorizationStatus::denied;
        // Taking the queue out under the mutex lets the callbacks run after it is released. One of
        // them may then call `status` or `requestAccess` without deadlock, and a request made that
        // way waits for the next `answer`.
        waiting = std::move(pending_);
        pending_.clear();
    }
    for (auto& answer : waiting) answer(granted);
}

}  // namespace kestrovan
