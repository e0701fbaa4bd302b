#pragma once
// Internal: the dlib objects inside a LandmarkModel.

#include "KestrovanLive/platform/landmarks/LandmarkModel.h"

#include "KestrovanLive/platform/landmarks/ShapeCascade.h"

#include <dlib/image_processing/frontal_face_detector.h>

namespace kestrovan {

struct LandmarkModel::Parts {
    /// Five HOG filters (frontal, turned left and right, tilted left and right). Running it
    /// changes its scanner's state, so each detector runs a copy.
    dlib::frontal_face_detector faces;
    /// The 68-point cascade; running it changes nothing, so it is shared.
    ShapeCascade shapes;
};

}  // namespace kestrovan
