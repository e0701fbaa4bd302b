#pragma once
// A face-tracking session for tests: frames, failures and interruptions come from the test.

#include "KestrovanLive/platform/arface/ARFaceBackend.h"
#include "KestrovanLive/platform/arface/ARSession.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// A session that reports what the test tells it to, as a device's session would: frames
/// only while it runs and is not interrupted; a failure stops it. It records every run and
/// pause. Thread-safe.
class ScriptedARSession final : public ARSession {
public:
    /// One call of `run`.
    struct Run {
        ARFaceTrackingConfiguration configuration;
        ARRunOptions options;
    };

    /// A front camera for scripted frames: at the world origin looking along -z, a 1920 x
    /// 1440 landscape sensor with focal lengths of 1500 pixels and the principal point at
    /// its centre.
    static ARCamera frontCamera();
    /// A tracked face `distance` metres in front of `frontCamera()`, looking into it, with
    /// no blend shapes and no mesh.
    static ARFaceAnchor faceAt(float distance);

    void run(const ARFaceTrackingConfiguration& configuration, const ARRunOptions& options) override;
    void pause() override;

    /// Reports `frame` when the session runs and is not interrupted; whether it did.
    bool deliver(ARFrame frame);
    /// Stops the session and reports a failure.
    void fail(std::string message = "scripted failure");
    /// Frames stop until `endInterruption`; the delegate hears of both.
    void interrupt();
    void endInterruption();

    /// Every run so far, in order.
    std::vector<Run> runs() const;
    std::size_t pauseCount() const;
    /// Run, and neither paused nor failed since.
    bool running() const;
    bool interrupted() const;

private:
    mutable std::mutex lock_;
    std::vector<Run> runs_;
    std::size_t pauses_ = 0;
    bool running_ = false;
    bool interrupted_ = false;
};

/// A backend for tests: support and the video permission as the test sets them, prompts
/// that the test answers, and one scripted session that every `makeSession` returns.
class ScriptedARFaceBackend final : public ARFaceBackend {
public:
    explicit ScriptedARFaceBackend(VideoAuthorization authorization = VideoAuthorization::authorized,
                                   bool supported = true);

    bool isFaceTrackingSupported() const override;
    std::shared_ptr<ARSession> makeSession() override;
    VideoAuthorization videoAuthorization() const override;
    /// Keeps `answer` until the test answers.
    void requestVideoAccess(std::function<void(bool granted)> answer) override;

    void setVideoAuthorization(VideoAuthorization authorization);
    /// Prompts waiting for an answer.
    std::size_t pendingRequests() const;
    /// Answers every waiting prompt on the calling thread; the permission becomes
    /// authorised or denied.
    void answer(bool granted);

    /// The session `makeSession` hands out.
    const std::shared_ptr<ScriptedARSession>& session() const { return session_; }
    /// Sessions handed out so far.
    std::size_t sessionsMade() const;

private:
    const std::shared_ptr<ScriptedARSession> session_ = std::make_shared<ScriptedARSession>();
    const bool supported_;
    mutable std::mutex lock_;
    VideoAuthorization authorization_;
    std::vector<std::function<void(bool)>> pending_;
    std::size_t made_ = 0;
};

}  // namespace kestrovan
