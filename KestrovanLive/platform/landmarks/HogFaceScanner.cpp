#include "KestrovanLive/platform/landmarks/HogFaceScanner.h"

#include <algorithm>
#include <cmath>

namespace kestrovan {
namespace {

// Two levels of the detector's 5/6 pyramid find the face from about 0.7 to 1.35 times its
// previous size: enough from one frame to the next, at four fifths of the cost of three.
constexpr unsigned long searchLevels = 2;

dlib::frontal_face_detector fewerLevels(const dlib::frontal_face_detector& detector, unsigned long levels) {
    dlib::frontal_face_detector::image_scanner_type scanner;
    scanner.copy_configuration(detector.get_scanner());
    scanner.set_max_pyramid_levels(levels);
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

double scanScaleOf(int width, int height, int scanLongSide) {
    const int longSide = std::max(width, height);
    return scanLongSide > 0 && longSide > scanLongSide ? static_cast<double>(scanLongSide) / longSide : 1.0;
}

}  // namespace

HogFaceScanner::HogFaceScanner(const dlib::frontal_face_detector& detector, Options options)
    : options_(options), full_(detector), level_(fewerLevels(detector, 1)), nearScanner_(std::make_unique<Scanner>()) {
    nearScanner_->copy_configuration(detector.get_scanner());
    nearScanner_->set_max_pyramid_levels(searchLevels);
    for (unsigned long i = 0; i < detector.num_detectors(); ++i) {
        const auto& weights = detector.get_w(i);
        nearFilters_.push_back(
            {nearScanner_->build_fhog_filterbank(weights), weights(nearScanner_->get_num_dimensions())});
    }
}

const GreyPicture& HogFaceScanner::scanPicture(const GreyFrame& frame, double scale) {
    if (scale == 1.0) return frame.picture();
    frame.resample(dlib::rectangle(0, 0, frame.width() - 1, frame.height() - 1), scale, scan_);
    return scan_;
}

std::vector<dlib::rectangle> HogFaceScanner::scan(const GreyFrame& frame) {
    const double scale = scanScaleOf(frame.width(), frame.height(), options_.scanLongSide);
    const GreyPicture& picture = scanPicture(frame, scale);
    if (picture.size() == 0) return {};
    detections_.clear();
    full_(picture, detections_, options_.threshold);
    std::stable_sort(detections_.begin(), detections_.end(),
                     [](const auto& a, const auto& b) { return a.detection_confidence > b.detection_confidence; });
    std::vector<dlib::rectangle> faces;
    faces.reserve(detections_.size());
    for (const auto& d : detections_) faces.push_back(toFrame(d.rect, {}, scale));
    return faces;
}

ScanPlan HogFaceScanner::plan(int width, int height, int slots) const {
    const auto& scanner = full_.get_scanner();
    const ScanPlan::Detector detector{
        .window = static_cast<int>(scanner.get_detection_window_height()),
        // A window's features reach two cells past it: the cells' histograms share pixels
        // with their neighbours, and each cell is normalised over the cells around it.
        .margin = 2 * static_cast<int>(scanner.get_cell_size()),
        .minLevelWidth = static_cast<int>(scanner.get_min_pyramid_layer_width()),
        .minLevelHeight = static_cast<int>(scanner.get_min_pyramid_layer_height()),
        .maxLevels = static_cast<int>(std::min<unsigned long>(scanner.get_max_pyramid_levels(), 1000)),
    };
    return {width, height, scanScaleOf(width, height, options_.scanLongSide), slots, detector};
}

std::vector<dlib::rectangle> HogFaceScanner::scan(const GreyFrame& frame, const std::vector<ScanPart>& parts) {
    const long margin = 2 * static_cast<long>(full_.get_scanner().get_cell_size());
    std::vector<dlib::rect_detection> found;
    for (const auto& part : parts) {
        // Sampled fast: area averaging the frame for each level would cost more than the
        // detector's work on the small ones.
        const dlib::rectangle band(0, part.top, frame.width() - 1, part.bottom);
        const dlib::rectangle area = frame.sample(band, part.scale, scratch_);
        if (scratch_.size() == 0) continue;
        detections_.clear();
        level_(scratch_, detections_, options_.threshold);
        for (auto& d : detections_) {
            // A face against a cut edge is scanned whole in the next band.
            if (part.cutAbove && d.rect.top() < margin) continue;
            if (part.cutBelow && d.rect.bottom() > scratch_.nr() - 1 - margin) continue;
            d.rect = toFrame(d.rect, area, part.scale);
            found.push_back(d);
        }
    }
    // As the detector merges its own: the most confident of overlapping boxes stands.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.detection_confidence > b.detection_confidence; });
    std::vector<dlib::rectangle> faces;
    for (const auto& d : found) {
        if (std::none_of(faces.begin(), faces.end(), [&](const auto& kept) { return sameFace(kept, d.rect); })) {
            faces.push_back(d.rect);
        }
    }
    return faces;
}

bool HogFaceScanner::sameFace(const dlib::rectangle& a, const dlib::rectangle& b) const {
    return full_.get_overlap_tester()(a, b);
}

std::optional<HogFaceScanner::Found> HogFaceScanner::search(const GreyFrame& frame, const dlib::rectangle& previous,
                                                            int filter) {
    const double size = static_cast<double>(std::max(previous.width(), previous.height()));
    if (!(size > 0)) return std::nullopt;
    const auto margin = std::lround(size * options_.searchMargin);
    const double scale = options_.searchFaceSize / size;
    const dlib::rectangle area = frame.sample(dlib::grow_rect(previous, margin), scale, scratch_);
    if (scratch_.size() == 0) return std::nullopt;
    // As dlib's object detector runs its filters, but over one load of the region's
    // features, and stopping at the filter given when that one finds the face.
    nearScanner_->load(scratch_);
    std::optional<Found> best;
    double bestConfidence = 0;
    const auto run = [&](std::size_t i) {
        const Filter& f = nearFilters_[i];
        nearScanner_->detect(f.bank, scores_, f.bias + options_.threshold);
        for (const auto& [score, rect] : scores_) {
            if (!best || score - f.bias > bestConfidence) {
                best = Found{toFrame(rect, area, scale), static_cast<int>(i)};
                bestConfidence = score - f.bias;
            }
        }
    };
    const auto first = static_cast<std::size_t>(filter);
    const bool hinted = filter >= 0 && first < nearFilters_.size();
    if (hinted) {
        run(first);
        if (best) return best;
    }
    for (std::size_t i = 0; i < nearFilters_.size(); ++i) {
        if (!hinted || i != first) run(i);
    }
    return best;
}

}  // namespace kestrovan
