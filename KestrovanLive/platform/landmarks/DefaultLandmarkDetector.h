#pragma once
// Where a camera engine gets its face-landmark detector from.

#include "KestrovanLive/platform/landmarks/FaceObservation.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrovan {

/// No face-landmark detector can be made.
class LandmarkDetectorUnavailable : public std::runtime_error {
public:
    enum class Kind {
        notBuilt,          ///< this build has no landmark detection
        modelUnavailable,  ///< the detector's model cannot be found or read
    };

    LandmarkDetectorUnavailable(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

/// Makes one detector for one camera queue; throws `LandmarkDetectorUnavailable` when none
/// can be made. Called on the camera queue, so it may take its time (loading a model).
using LandmarkDetectorFactory = std::function<std::unique_ptr<FaceLandmarkDetector>()>;

/// The process's own detector, a new one per call: a `DlibLandmarkDetector` with the default
/// options on the build's model (KV_LANDMARK_MODEL_FILE) as `LandmarkModel::shared()` gives
/// it, so that every detector alive at one time shares one model; the call that loads it
/// takes most of a second. Throws `LandmarkDetectorUnavailable` (`modelUnavailable`, with
/// the reason of the `LandmarkModelError`) when the model cannot be loaded.
std::unique_ptr<FaceLandmarkDetector> makeDefaultLandmarkDetector();

}  // namespace kestrovan
