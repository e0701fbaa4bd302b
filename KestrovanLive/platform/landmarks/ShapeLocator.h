#pragma once
// Internal: dlib's shape predictor placing the 68 landmarks of a detected face.

#include "KestrovanLive/platform/landmarks/FaceShape.h"
#include "KestrovanLive/platform/landmarks/GreyFrame.h"

#include <dlib/geometry/rectangle.h>

namespace dlib {
class shape_predictor;
}

namespace kestrovan {

/// The landmarks of the face the detector boxed as `box` (frame pixels) in `frame`, whole
/// pixels as dlib gives them. The predictor's code is compiled here only, with the
/// optimisation the library asks for.
FaceShape locateShape(const dlib::shape_predictor& predictor, const GreyFrame& frame, const dlib::rectangle& box);

}  // namespace kestrovan
