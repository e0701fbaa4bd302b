#include "KestrovanLive/platform/landmarks/HogFaceScanner.h"

#include <algorithm>
#include <cmath>

namespace kestrovan {
namespace {

// Three levels of the detector's 5/6 pyramid find boxes of about 65 to 115 pixels.
constexpr unsigned long searchLevels = 3;

dlib::frontal_face_detector fewerLevels(const dlib::frontal_face_detector& detector) {
    dlib::frontal_face_detector::image_scanner_type scanner;
    scanner.copy_configuration(detector.get_scanner());
    scanner.set_max_pyramid_levels(searchLevels);
    std::vector<dlib::frontal_face_detector::feature_vector_type> weights;
    for (unsigned long i = 0; i < detector.num_detectors(); ++i) weights.push_back(detector.get_w(i));
    return {scanner, detector.get_overlap_tester(), weights};
}

// `box`, found in a picture made from `area` of the frame scaled by `scale`, in frame pixels.
dlib::rectangle toFrame(const dlib::rectangle& box, const dlib::rectangle& area, double scale) {
    const auto map = [&](long v, long origin) { return origin + std::lround(static_cast<double>(v) / scale); };
    return {map(box.left(), area.left()), map(box.top(), area.top()), map(box.right() + 1, area.left()) - 1,
            map(box.bottom() + 1, area.top()) - 1};
}

}  // namespace

HogFaceScanner::HogFaceScanner(const dlib::frontal_face_detector& detector, Options options)
    : options_(options), full_(detector), near_(fewerLevels(detector)) {}

std::vector<dlib::rectangle> HogFaceScanner::scan(const GreyFrame& frame) {
    const int longSide = std::max(frame.width(), frame.height());
    const double scale = options_.scanLongSide > 0 && longSide > options_.scanLongSide
                             ? static_cast<double>(options_.scanLongSide) / longSide
                             : 1.0;
    const dlib::rectangle whole(0, 0, frame.width() - 1, frame.height() - 1);
    detections_.clear();
    if (scale == 1.0) {
        full_(frame.picture(), detections_, options_.threshold);
    } else {
        frame.resample(whole, scale, scratch_);
        if (scratch_.size() == 0) return {};
        full_(scratch_, detections_, options_.threshold);
    }
    std::stable_sort(detections_.begin(), detections_.end(),
                     [](const auto& a, const auto& b) { return a.detection_confidence > b.detection_confidence; });
    std::vector<dlib::rectangle> faces;
    faces.reserve(detections_.size());
    for (const auto& d : detections_) faces.push_back(toFrame(d.rect, whole, scale));
    return faces;
}

std::optional<dlib::rectangle> HogFaceScanner::search(const GreyFrame& frame, const dlib::rectangle& previous) {
    const double size = static_cast<double>(std::max(previous.width(), previous.height()));
    if (!(size > 0)) return std::nullopt;
    const auto margin = std::lround(size * options_.searchMargin);
    const double scale = options_.searchFaceSize / size;
    const dlib::rectangle area = frame.resample(dlib::grow_rect(previous, margin), scale, scratch_);
    if (scratch_.size() == 0) return std::nullopt;
    detections_.clear();
    near_(scratch_, detections_, options_.threshold);
    const auto best = std::max_element(detections_.begin(), detections_.end(), [](const auto& a, const auto& b) {
        return a.detection_confidence < b.detection_confidence;
    });
    if (best == detections_.end()) return std::nullopt;
    return toFrame(best->rect, area, scale);
}

}  // namespace kestrovan
