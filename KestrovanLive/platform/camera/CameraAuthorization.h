#pragma once
// Whether the user lets the library use the camera.

#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/camera/V4l2Io.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrovan {

/// The camera permission, as a platform with a prompt would have it.
enum class CameraAuthorizationStatus {
    notDetermined,  ///< not asked yet: `requestAccess` asks
    restricted,     ///< the system does not allow it
    denied,         ///< the user refused
    authorized,
};

/// Answers whether the camera may be used, and asks the user where that is possible.
class CameraAuthorization {
public:
    virtual ~CameraAuthorization() = default;
    /// The permission now. Any thread.
    virtual CameraAuthorizationStatus status() = 0;
    /// Asks the user (only when the status is `notDetermined`); `answer` is called once,
    /// on any thread, with whether access was granted.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;
};

/// Linux has no prompt: the permission is the device node's. Denied when the node the
/// settings name refuses to open with EACCES or EPERM, or, with none named, when there are
/// nodes and every one refuses so; authorised otherwise (a missing or busy camera is not a
/// refusal) and always for a replay source. Never `notDetermined`.
class DeviceNodeAuthorization final : public CameraAuthorization {
public:
    DeviceNodeAuthorization(CameraSettings settings, std::shared_ptr<V4l2Io> io);

    /// Opens and at once closes the node or nodes it checks.
    CameraAuthorizationStatus status() override;
    /// Answers at once with whether `status()` is authorised.
    void requestAccess(std::function<void(bool granted)> answer) override;

private:
    CameraSettings settings_;
    std::shared_ptr<V4l2Io> io_;
};

/// A permission for tests: a status the test sets, and prompts it answers.
class ScriptedCameraAuthorization final : public CameraAuthorization {
public:
    explicit ScriptedCameraAuthorization(CameraAuthorizationStatus status = CameraAuthorizationStatus::authorized);

    CameraAuthorizationStatus status() override;
    void setStatus(CameraAuthorizationStatus status);
    /// Keeps the answer for `answer`.
    void requestAccess(std::function<void(bool granted)> answer) override;

    /// Prompts waiting for an answer.
    std::size_t pendingRequests() const;
    /// Answers every waiting prompt on the calling thread; a grant makes the status
    /// authorised, a refusal denied.
    void answer(bool granted);

private:
    mutable std::mutex lock_;
    CameraAuthorizationStatus status_;
    std::vector<std::function<void(bool)>> pending_;
};

}  // namespace kestrovan
