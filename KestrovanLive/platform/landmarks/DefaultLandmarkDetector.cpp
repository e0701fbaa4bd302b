/*
 * Builds a face-landmark detector on the shared model, turning a model failure into the exception
 * that callers of a detector factory expect.
 */
#include "KestrovanLive/platform/landmarks/DefaultLandmarkDetector.h"

#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"
#include "KestrovanLive/platform/landmarks/LandmarkModelError.h"

namespace kestrovan {

std::unique_ptr<FaceLandmarkDetector> makeDefaultLandmarkDetector() {
    try {
        return std::make_unique<DlibLandmarkDetector>(LandmarkModel::shared(), DlibLandmarkDetector::Options{});
    } catch (const LandmarkModelError& e) {
        // The new exception keeps its own copy of the message.
        throw LandmarkDetectorUnavailable(LandmarkDetectorUnavailable::Kind::modelUnavailable, e.what());
    }
}

}  // namespace kestrovan
