/*
 * Runs each camera frame through grey conversion, face tracking, landmark placement and head pose,
 * and returns one observation per tracked face. The tracker owns the face list, and only faces
 * without an observation are measured, so a held face repeats its last result at no further cost.
 * A std::exception on the way empties the tracker and gives no result for the frame.
 */
#include "KestrovanLive/platform/landmarks/DlibLandmarkDetector.h"

#include "KestrovanLive/platform/landmarks/DlibModel.h"
#include "KestrovanLive/platform/landmarks/FaceTracker.h"
#include "KestrovanLive/platform/landmarks/GreyFrame.h"
#include "KestrovanLive/platform/landmarks/HeadPoseSolver.h"
#include "KestrovanLive/platform/landmarks/ShapeObservation.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace kestrovan {

struct DlibLandmarkDetector::Pipeline {
    Pipeline(const LandmarkModel& model, const Options& options)
        : shapes(model.parts().shapes),
          tracker(HogFaceScanner(model.parts().faces,
                                 {.scanLongSide = options.scanLongSide,
                                  .searchMargin = options.searchMargin,
                                  .searchFaceSize = options.searchFaceSize,
                                  .threshold = options.detectionThreshold}),
                  options.fullScanInterval),
          pose({.focalLength = options.focalLength}) {}

    // Refers into the LandmarkModel, which must outlive this struct: the detector declares model_
    // before pipeline_, so it is destroyed after it.
    const ShapeCascade& shapes;
    FaceTracker tracker;
    HeadPoseSolver pose;
    GreyFrame grey;
};

DlibLandmarkDetector::Options DlibLandmarkDetector::naive() {
    Options options;
    options.scanLongSide = 0;
    options.fullScanInterval = 1;
    return options;
}

DlibLandmarkDetector::DlibLandmarkDetector() : DlibLandmarkDetector(Options{}) {}

DlibLandmarkDetector::DlibLandmarkDetector(Options options)
    : DlibLandmarkDetector(LandmarkModel::shared(options.modelFile), options) {}

DlibLandmarkDetector::DlibLandmarkDetector(std::shared_ptr<const LandmarkModel> model, Options options)
    : model_(std::move(model)) {
    if (!model_) throw std::invalid_argument("DlibLandmarkDetector needs a model");
    pipeline_ = std::make_unique<Pipeline>(*model_, options);
}

// Defined here, where Pipeline is complete, because unique_ptr needs the full type to delete it.
DlibLandmarkDetector::~DlibLandmarkDetector() = default;

void DlibLandmarkDetector::reset() { pipeline_->tracker.reset(); }

std::optional<std::vector<FaceObservation>> DlibLandmarkDetector::detect(const Bitmap& frame) {
    auto& p = *pipeline_;
    try {
        p.grey.assign(frame);
        auto& faces = p.tracker.update(p.grey);
        std::vector<FaceObservation> observations;
        observations.reserve(faces.size());
        for (auto& face : faces) {
            // The face is a reference into the tracker's list, so the result stored here is still
            // there if the next search misses it.
            if (!face.observation) {
                const FaceShape shape = p.shapes.locate(p.grey, face.box);
                face.observation = observeShape(shape, frame.width(), frame.height(),
                                                p.pose.solve(shape, frame.width(), frame.height()));
            }
            observations.push_back(*face.observation);
        }
        return observations;
    } catch (const std::exception&) {
        // Out of memory, or OpenCV or dlib refusing the picture: no faces this frame.
    }
    // Reached only from the catch: the list may be half updated, and emptying it makes the next
    // frame start with a full scan.
    p.tracker.reset();
    return std::nullopt;
}

}  // namespace kestrovan
