#pragma once
// A face-landmark detector for tests and demos: its answers come from a script.

#include "KestrovanLive/platform/landmarks/DefaultLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/FaceObservation.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrovan {

/// Answers each frame from a `Script` that the test keeps while the engine owns the
/// detector: first the answers pushed, one per frame in order, then the standing answer
/// (no faces until one is set). An answer of none is a failed detection.
class ScriptedLandmarkDetector final : public FaceLandmarkDetector {
public:
    using Answer = std::optional<std::vector<FaceObservation>>;
    /// Gives the standing answer for one frame.
    using Answerer = std::function<Answer(const Bitmap& frame)>;

    /// The answers and the record of what was asked. Thread-safe: a test scripts it while
    /// a camera queue detects.
    class Script {
    public:
        /// The answer for one more frame, after those pushed before.
        void push(Answer answer);
        /// The answer of every frame once the pushed ones are used up.
        void setStanding(Answer answer);
        /// As `setStanding`, computed per frame (on the camera queue).
        void setAnswerer(Answerer answerer);

        /// Frames detected on, resets, and the last frame seen.
        int detections() const;
        int resets() const;
        std::optional<Bitmap> lastFrame() const;

    private:
        friend class ScriptedLandmarkDetector;
        Answer next(const Bitmap& frame);
        void countReset();

        mutable std::mutex mutex_;
        std::deque<Answer> pushed_;
        Answerer standing_;
        int detections_ = 0;
        int resets_ = 0;
        std::optional<Bitmap> lastFrame_;
    };

    explicit ScriptedLandmarkDetector(std::shared_ptr<Script> script);

    std::optional<std::vector<FaceObservation>> detect(const Bitmap& frame) override;
    void reset() override;

    /// A factory of detectors that all answer from `script`.
    static LandmarkDetectorFactory factory(std::shared_ptr<Script> script);

private:
    std::shared_ptr<Script> script_;
};

}  // namespace kestrovan
