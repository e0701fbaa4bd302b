#pragma once
// Internal: finding faces with dlib's HOG detector, over the whole frame or near a known face.

#include "KestrovanLive/platform/landmarks/GreyFrame.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <optional>
#include <vector>

namespace kestrovan {

/// Runs the HOG face detector on a downscaled frame (a full scan) or on a small region
/// around a face found before (a search). Boxes are in pixels of the frame. The detector
/// finds faces whose box is at least about 80 pixels in the picture it runs on.
class HogFaceScanner {
public:
    struct Options {
        /// Longer side, in pixels, of the picture a full scan runs on; frames larger than that
        /// are scaled down first. 0: scan at the frame's own size. Full scans find faces of
        /// at least about 80 / scanLongSide of the frame's longer side.
        int scanLongSide = 320;
        /// A search looks this far around the previous box, as a fraction of its size.
        double searchMargin = 0.25;
        /// A search scales its region so that the previous face is this many pixels wide; it
        /// then finds the face from about 0.8 to 1.45 times its previous size.
        int searchFaceSize = 80;
        /// Added to the detector's threshold; above 0 rejects weak detections.
        double threshold = 0.0;
    };

    HogFaceScanner(const dlib::frontal_face_detector& detector, Options options);

    /// Every face in the frame, most confident first.
    std::vector<dlib::rectangle> scan(const GreyFrame& frame);
    /// The face around `previous`, the most confident one there; none when it is gone.
    std::optional<dlib::rectangle> search(const GreyFrame& frame, const dlib::rectangle& previous);

private:
    Options options_;
    dlib::frontal_face_detector full_;
    dlib::frontal_face_detector near_;  // the same filters over four pyramid levels only
    GreyPicture scratch_;
    std::vector<dlib::rect_detection> detections_;
};

}  // namespace kestrovan
