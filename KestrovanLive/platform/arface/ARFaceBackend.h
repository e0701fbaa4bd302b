#pragma once
// What a platform with depth face tracking supplies: support, sessions, camera permission.

#include "KestrovanLive/platform/arface/ARSession.h"

#include <functional>
#include <memory>

namespace kestrovan {

/// The face-tracking facility of one device. A port to hardware with a depth face-tracking
/// camera implements it; Linux has none (`UnsupportedARFaceBackend`).
class ARFaceBackend {
public:
    /// The camera permission for video capture.
    enum class VideoAuthorization {
        notDetermined,  ///< not asked yet: `requestVideoAccess` asks the user
        restricted,     ///< the system does not allow it
        denied,         ///< the user refused
        authorized,
    };

    virtual ~ARFaceBackend() = default;

    /// Whether this device supports face-tracking sessions. Any thread.
    virtual bool isFaceTrackingSupported() const = 0;
    /// A new session, not running.
    virtual std::shared_ptr<ARSession> makeSession() = 0;
    /// The video permission now. Any thread.
    virtual VideoAuthorization videoAuthorization() const = 0;
    /// Asks the user for the video permission; `answer` is called once, on any thread,
    /// with whether it was granted.
    virtual void requestVideoAccess(std::function<void(bool granted)> answer) = 0;

    /// This machine's backend.
    static std::shared_ptr<ARFaceBackend> platform();
};

/// The backend of a machine without depth face tracking (every Linux machine): face
/// tracking is unsupported, the permission reads as restricted and a request is refused
/// at once, and a session never delivers anything.
class UnsupportedARFaceBackend final : public ARFaceBackend {
public:
    bool isFaceTrackingSupported() const override { return false; }
    std::shared_ptr<ARSession> makeSession() override;
    VideoAuthorization videoAuthorization() const override { return VideoAuthorization::restricted; }
    void requestVideoAccess(std::function<void(bool granted)> answer) override;
};

}  // namespace kestrovan
