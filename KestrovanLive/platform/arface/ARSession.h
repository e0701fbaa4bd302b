#pragma once
// A face-tracking session: runs the depth camera and reports frames to its delegate.

#include "KestrovanLive/platform/arface/ARFrame.h"
#include "KestrovanLive/platform/runtime/SerialExecutor.h"

#include <memory>
#include <mutex>
#include <string>

namespace kestrovan {

/// How a session tracks faces.
struct ARFaceTrackingConfiguration {
    /// Faces tracked at once.
    int maximumNumberOfTrackedFaces = 1;
    /// Whether the session estimates the scene's lighting.
    bool isLightEstimationEnabled = true;

    friend bool operator==(const ARFaceTrackingConfiguration&, const ARFaceTrackingConfiguration&) = default;
};

/// What a run does to the state of an earlier run.
struct ARRunOptions {
    /// Tracking starts afresh instead of continuing.
    bool resetTracking = false;
    /// The anchors of the earlier run are dropped.
    bool removeExistingAnchors = false;

    friend bool operator==(const ARRunOptions&, const ARRunOptions&) = default;
};

/// Why a session stopped.
struct ARSessionError {
    std::string message;
};

/// Receives what a session reports. Each entry is called on the queue given with the
/// delegate, one at a time, in the order the session reported them.
class ARSessionDelegate {
public:
    virtual ~ARSessionDelegate() = default;
    /// A new frame.
    virtual void sessionDidUpdate(const ARFrame& frame) = 0;
    /// The session failed and stopped; it stays stopped until it is run again.
    virtual void sessionDidFail(const ARSessionError& error) = 0;
    /// The session stopped delivering frames for a while (the camera was taken away).
    virtual void sessionWasInterrupted() = 0;
    /// The interruption is over; what was tracked before may be out of date.
    virtual void sessionInterruptionEnded() = 0;
};

/// A face-tracking session. `run` and `pause` may be called from any thread. The session
/// holds its delegate weakly: reports made after the delegate is gone are dropped.
class ARSession {
public:
    ARSession() = default;
    ARSession(const ARSession&) = delete;
    ARSession& operator=(const ARSession&) = delete;
    virtual ~ARSession() = default;

    /// Reports go to `delegate` on `queue` from now on (none: they are dropped).
    void setDelegate(std::weak_ptr<ARSessionDelegate> delegate, std::shared_ptr<SerialExecutor> queue);

    /// Starts the session with `configuration`, or restarts a running one with it.
    virtual void run(const ARFaceTrackingConfiguration& configuration, const ARRunOptions& options) = 0;
    /// Stops delivering frames until the next `run`.
    virtual void pause() = 0;

protected:
    /// For a backend, any thread: queue one report for the delegate.
    void reportFrame(ARFrame frame);
    void reportFailure(ARSessionError error);
    void reportInterruption();
    void reportInterruptionEnd();

private:
    template <class Entry>
    void report(Entry entry);

    std::mutex delegateLock_;
    std::weak_ptr<ARSessionDelegate> delegate_;
    std::shared_ptr<SerialExecutor> queue_;
};

}  // namespace kestrovan
