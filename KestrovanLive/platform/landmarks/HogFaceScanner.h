#pragma once
// Internal: finding faces with dlib's HOG detector, over the whole frame or near a known face.

#include "KestrovanLive/platform/landmarks/GreyFrame.h"
#include "KestrovanLive/platform/landmarks/ScanPlan.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrovan {

/// Runs the HOG face detector on a downscaled frame (a full scan), on parts of one (see
/// ScanPlan), or on a small region around a face found before (a search). Boxes are in
/// pixels of the frame. The detector finds faces whose box is at least about 80 pixels in
/// the picture it runs on.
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
        /// then finds the face from about 0.7 to 1.35 times its previous size.
        int searchFaceSize = 80;
        /// Added to the detector's threshold; above 0 rejects weak detections.
        double threshold = 0.0;
    };

    HogFaceScanner(const dlib::frontal_face_detector& detector, Options options);

    /// Every face in the frame, most confident first.
    std::vector<dlib::rectangle> scan(const GreyFrame& frame);
    /// The plan that cuts the full scan of width x height frames into `slots` parts.
    ScanPlan plan(int width, int height, int slots) const;
    /// The faces that `parts` of a full scan find in the frame, most confident first; boxes
    /// of one face found in several parts count once, as in a full scan. The parts' levels
    /// are sampled fast (`GreyFrame::sample`); one round of all the parts finds the faces a
    /// full scan finds.
    std::vector<dlib::rectangle> scan(const GreyFrame& frame, const std::vector<ScanPart>& parts);
    /// Whether two boxes are taken for one face, as the detector merges its own.
    bool sameFace(const dlib::rectangle& a, const dlib::rectangle& b) const;
    /// A face a search found, and which of the detector's filters (frontal, turned, tilted)
    /// found it.
    struct Found {
        dlib::rectangle box;
        int filter = -1;
    };
    /// The face around `previous`; none when it is gone. The region is sampled fast, as the
    /// parts are. `filter` is the one that found the face last time (-1: none known): it
    /// runs first, and when it finds the face the other filters do not run (they take
    /// about half of a search's time), so that the box follows the face from one filter
    /// while it can; otherwise the most confident face any filter finds there.
    std::optional<Found> search(const GreyFrame& frame, const dlib::rectangle& previous, int filter = -1);

private:
    /// The frame as a full scan sees it: scaled by `scale` (into `scan_`), or itself.
    const GreyPicture& scanPicture(const GreyFrame& frame, double scale);

    Options options_;
    dlib::frontal_face_detector full_;
    using Scanner = dlib::frontal_face_detector::image_scanner_type;
    struct Filter {
        Scanner::fhog_filterbank bank;
        double bias;  // subtracted from a window's score
    };

    dlib::frontal_face_detector level_;  // and over one, for the parts of a full scan
    std::unique_ptr<Scanner> nearScanner_;  // the detector's over two pyramid levels only
    std::vector<Filter> nearFilters_;  // the detector's filters, for nearScanner_
    std::vector<std::pair<double, dlib::rectangle>> scores_;
    GreyPicture scan_;
    GreyPicture scratch_;
    std::vector<dlib::rect_detection> detections_;
};

}  // namespace kestrovan
