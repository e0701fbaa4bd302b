#include "KestrovanLive/platform/landmarks/FaceTracker.h"

#include <algorithm>
#include <utility>

namespace kestrovan {
namespace {

// Two boxes overlapping this much (intersection over union) are one face.
constexpr double sameFace = 0.5;

double overlap(const dlib::rectangle& a, const dlib::rectangle& b) {
    const double inner = static_cast<double>(a.intersect(b).area());
    const double outer = static_cast<double>(a.area() + b.area()) - inner;
    return outer > 0 ? inner / outer : 0.0;
}

}  // namespace

FaceTracker::FaceTracker(HogFaceScanner scanner, int fullScanInterval)
    : scanner_(std::move(scanner)), interval_(std::max(1, fullScanInterval)) {}

void FaceTracker::reset() noexcept {
    faces_.clear();
    sinceScan_ = 0;
    scanned_ = false;
}

void FaceTracker::fullScan(const GreyFrame& frame) {
    faces_.clear();
    for (const auto& box : scanner_.scan(frame)) faces_.push_back({.box = box, .seen = true, .observation = {}});
    sinceScan_ = 0;
    scanned_ = true;
}

std::vector<FaceTracker::Face>& FaceTracker::update(const GreyFrame& frame) {
    if (frame.width() != width_ || frame.height() != height_) {
        reset();
        width_ = frame.width();
        height_ = frame.height();
    }
    scanned_ = false;
    ++sinceScan_;
    if (faces_.empty() || sinceScan_ >= interval_) {
        fullScan(frame);
        return faces_;
    }

    bool anySeen = false;
    for (auto& face : faces_) {
        if (const auto box = scanner_.search(frame, face.box)) {
            face = {.box = *box, .seen = true, .observation = {}};
            anySeen = true;
        } else {
            face.seen = false;
        }
    }
    if (!anySeen) {
        fullScan(frame);
        return faces_;
    }
    // Two searches that settled on one face count once, a face seen in this frame first.
    std::stable_partition(faces_.begin(), faces_.end(), [](const Face& face) { return face.seen; });
    std::vector<Face> distinct;
    distinct.reserve(faces_.size());
    for (auto& face : faces_) {
        const bool repeated = std::any_of(distinct.begin(), distinct.end(),
                                          [&](const Face& kept) { return overlap(kept.box, face.box) > sameFace; });
        if (!repeated) distinct.push_back(std::move(face));
    }
    faces_ = std::move(distinct);
    return faces_;
}

}  // namespace kestrovan
