#include "KestrovanLive/platform/landmarks/DefaultLandmarkDetector.h"

namespace kestrovan {

std::unique_ptr<FaceLandmarkDetector> makeDefaultLandmarkDetector() {
    throw LandmarkDetectorUnavailable(LandmarkDetectorUnavailable::Kind::notBuilt,
                                      "this build has no face-landmark detector");
}

}  // namespace kestrovan
