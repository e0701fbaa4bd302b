#pragma once
// A camera engine for tests: frames and face measurements come from the test.

#include "KestrovanLive/capture/FaceCameraBase.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// One entry of a timed script.
struct ScriptedFrame {
    /// Delay after the previous entry (the first: after `play`).
    Duration after{};
    FaceState face;
    /// The converted frame; none: the camera's frame image (`setFrameImage`), if any.
    std::optional<Bitmap> image;
};

/// Implements `FaceCamera` over frames and faces that a test supplies, on a `MainLoop`.
/// Each frame is processed as the real engines do: the image becomes the latest frame,
/// goes to the clip and the previews, the analysers run on every sixth frame with an image
/// (counted since construction or the last restart), and the face reaches the handler
/// through a job posted to the loop. Frames arrive only while the camera runs: after a
/// granted `start` and before `stop`.
///
/// Tests can push frames one by one, play a timed script, or keep a steady stream of one
/// face going; simulate a refused or prompted permission; force the lighting state, the
/// PAD score, the depth signal, the pose text and the camera description; and read how
/// often each operation was called. Drive it from the loop's thread (`pushFrame` may also
/// come from another thread, as from a camera queue). Pending script entries and stream
/// frames do nothing once the camera is gone; a camera may outlive its loop but must not be
/// started, fed or scripted after the loop is gone.
class ScriptedCamera final : public FaceCameraBase {
public:
    /// What `start` finds as the camera permission.
    enum class Permission {
        granted,         ///< starts at once
        denied,          ///< sets `accessDenied` at once
        promptGranted,   ///< asks; the answer yes arrives after the prompt delay
        promptDenied,    ///< asks; the answer no arrives after the prompt delay
    };

    explicit ScriptedCamera(MainLoop& loop);
    ~ScriptedCamera() override;

    // FaceCamera operations that are the test's to define.
    void start(FaceHandler onFace) override;
    void stop() override;
    /// Frames taken since construction or the last restart.
    std::int64_t framesDelivered() const override;
    /// Counts the call; resets the frame counter and resumes a granted camera.
    void restart() override;
    /// Counts the call and clears the analyser (a forced score stays forced).
    void resetPad() override;
    PadScore padScore() const override;
    LightingAnalyzer::LightingState lightingState() const override;
    std::optional<DepthSignal> depthSignal() const override;
    Value cameraInfo() const override;

    // Frames.

    /// One frame now. The image defaults to the frame image. False (and nothing happens)
    /// when the camera is not running.
    bool pushFrame(const FaceState& face, std::optional<Bitmap> image = std::nullopt);
    /// Schedules the entries on the loop, each `after` the previous one; an entry that
    /// comes due while the camera is not running is dropped.
    void play(std::vector<ScriptedFrame> script);
    /// Withdraws the entries of `play` that have not come due.
    void cancelScript();
    /// Delivers `face` every `interval` (at least 1 ms) while the camera runs, until
    /// `stopFeed`; the stream pauses while stopped and resumes with `start`.
    void feed(const FaceState& face, Duration interval = std::chrono::milliseconds(33));
    /// Changes the face of the stream from the next frame on.
    void setFeedFace(const FaceState& face);
    void stopFeed();
    /// The image of frames pushed without one (none: such frames carry no image).
    void setFrameImage(std::optional<Bitmap> image);

    // Simulated conditions.

    /// The permission the next `start` finds; a prompt is answered after `answerAfter`.
    void setPermission(Permission permission, Duration answerAfter = Duration::zero());
    /// Forces what `lightingState()` reports (none: the analysers' result again).
    void setLightingState(std::optional<LightingAnalyzer::LightingState> forced);
    /// Forces what `padScore()` reports (none: the analyser's state again).
    void setPadScore(std::optional<PadScore> forced);
    void setDepthSignal(std::optional<DepthSignal> signal);
    void setPoseDebug(std::string text);
    void setCameraInfo(Value info);

    // Records.

    /// Whether frames are being taken.
    bool running() const;
    int startCalls() const;
    int stopCalls() const;
    int restartCalls() const;
    int resetPadCalls() const;

private:
    struct Alive {};

    void grant();
    void scheduleFeed();
    void takeFrame(const FaceState& face, std::optional<Bitmap> image);
    template <class Job>
    TimerId after(Duration delay, Job job);

    MainLoop& loop_;
    LoopRef loopRef_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    // Guarded by `stateLock`, like the shared state.
    Permission permission_ = Permission::granted;
    Duration promptDelay_{};
    bool running_ = false;
    bool granted_ = false;
    std::int64_t frame_ = 0;
    std::optional<Bitmap> frameImage_;
    std::optional<LightingAnalyzer::LightingState> forcedLighting_;
    std::optional<PadScore> forcedPad_;
    std::optional<DepthSignal> depth_;
    Value info_;
    int startCalls_ = 0;
    int stopCalls_ = 0;
    int restartCalls_ = 0;
    int resetPadCalls_ = 0;

    // Loop-thread only.
    bool feeding_ = false;
    FaceState feedFace_;
    Duration feedInterval_{};
    TimerId feedTimer_;
    std::vector<TimerId> scriptTimers_;
};

}  // namespace kestrovan
