/*
 * Replays scripted answers in place of real detection. `detect` hands each frame to `next`, which
 * records it under the script's mutex, then takes the oldest pushed answer or falls back to the
 * standing one. Detectors made by one factory share the script, so their counts add up in it.
 */
#include "KestrovanLive/platform/landmarks/ScriptedLandmarkDetector.h"

#include <utility>

namespace kestrovan {

void ScriptedLandmarkDetector::Script::push(Answer answer) {
    std::lock_guard guard(mutex_);
    pushed_.push_back(std::move(answer));
}

void ScriptedLandmarkDetector::Script::setStanding(Answer answer) {
    setAnswerer([answer = std::move(answer)](const Bitmap&) { return answer; });
}

void ScriptedLandmarkDetector::Script::setAnswerer(Answerer answerer) {
    // Declared before the guard so that it is destroyed after the unlock: whatever the old
    // answerer captured may use the script in its destructor without deadlocking.
    Answerer previous;
    std::lock_guard guard(mutex_);
    previous = std::exchange(standing_, std::move(answerer));
}

int ScriptedLandmarkDetector::Script::detections() const {
    std::lock_guard guard(mutex_);
    return detections_;
}

int ScriptedLandmarkDetector::Script::resets() const {
    std::lock_guard guard(mutex_);
    return resets_;
}

std::optional<Bitmap> ScriptedLandmarkDetector::Script::lastFrame() const {
    std::lock_guard guard(mutex_);
    return lastFrame_;
}

ScriptedLandmarkDetector::Answer ScriptedLandmarkDetector::Script::next(const Bitmap& frame) {
    Answerer standing;
    {
        std::lock_guard guard(mutex_);
        // Recorded before an answer is chosen, so frames whose detection is scripted to fail count
        // too.
        ++detections_;
        lastFrame_ = frame;
        if (!pushed_.empty()) {
            Answer answer = std::move(pushed_.front());
            pushed_.pop_front();
            return answer;
        }
        // Copied, so that `setAnswerer` can replace `standing_` while this call still runs the old
        // one.
        standing = standing_;
    }
    // The answerer runs outside the lock: it may read the script.
    return standing ? standing(frame) : Answer(std::vector<FaceObservation>{});
}

void ScriptedLandmarkDetector::Script::countReset() {
    std::lock_guard guard(mutex_);
    ++resets_;
}

ScriptedLandmarkDetector::ScriptedLandmarkDetector(std::shared_ptr<Script> script) : script_(std::move(script)) {}

std::optional<std::vector<FaceObservation>> ScriptedLandmarkDetector::detect(const Bitmap& frame) {
    return script_->next(frame);
}

void ScriptedLandmarkDetector::reset() { script_->countReset(); }

LandmarkDetectorFactory ScriptedLandmarkDetector::factory(std::shared_ptr<Script> script) {
    return [script = std::move(script)]() -> std::unique_ptr<FaceLandmarkDetector> {
        return std::make_unique<ScriptedLandmarkDetector>(script);
    };
}

}  // namespace kestrovan
