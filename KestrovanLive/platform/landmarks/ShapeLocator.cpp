/*
 * Runs dlib's shape predictor on the frame's picture and copies its points, index for index, into
 * a FaceShape of doubles, so the predictor must yield at least that many.
 */
#include "KestrovanLive/platform/landmarks/ShapeLocator.h"

#include <dlib/image_processing/shape_predictor.h>

namespace kestrovan {

FaceShape locateShape(const dlib::shape_predictor& predictor, const GreyFrame& frame, const dlib::rectangle& box) {
    const auto detection = predictor(frame.picture(), box);
    FaceShape shape;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const auto& point = detection.part(static_cast<unsigned long>(i));
        shape[i] = {static_cast<double>(point.x()), static_cast<double>(point.y())};
    }
    return shape;
}

}  // namespace kestrovan
