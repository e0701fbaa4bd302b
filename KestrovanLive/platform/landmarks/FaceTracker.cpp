/*
 * Carries the face list from one frame to the next: an ordinary update searches near the known
 * boxes, runs one slot of the scan plan, then drops expired and duplicate entries. The update
 * counter decides both when a first full scan is due and when a held face expires. Callers get the
 * member list itself, so observations they write into it persist.
 */
#include "KestrovanLive/platform/landmarks/FaceTracker.h"

#include <algorithm>
#include <utility>

namespace kestrovan {
namespace {

// Two boxes overlapping this much (intersection over union) are one face.
constexpr double sameFace = 0.5;

// Two 80 x 80 boxes 20 pixels apart sideways share 4800 of 8000 pixels, giving 0.6, so they count
// as one face. Two empty boxes give 0 instead of dividing by zero.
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
    updates_ = 0;
    nextSlot_ = 0;
    scanned_ = false;
}

void FaceTracker::fullScan(const GreyFrame& frame) {
    faces_.clear();
    for (const auto& box : scanner_.scan(frame)) {
        faces_.push_back({.box = box, .seen = true, .observation = {}, .seenAt = updates_});
    }
    scanned_ = true;
}

void FaceTracker::scanNextParts(const GreyFrame& frame) {
    // Made on first use for the current frame size and kept across resets; update drops it when
    // the size changes.
    if (!plan_) plan_ = scanner_.plan(width_, height_, interval_);
    const auto& parts = plan_->slot(nextSlot_);
    nextSlot_ = (nextSlot_ + 1) % plan_->slots();
    for (const auto& box : scanner_.scan(frame, parts)) {
        const auto known = std::find_if(faces_.begin(), faces_.end(),
                                        [&](const Face& face) { return scanner_.sameFace(face.box, box); });
        // A match already seen in this frame keeps the box and filter from its search. Only a held
        // one is overwritten, which also clears its old observation so that it is measured again.
        const Face found{.box = box, .seen = true, .observation = {}, .seenAt = updates_};
        if (known == faces_.end()) {
            faces_.push_back(found);
        } else if (!known->seen) {
            *known = found;  // a held face is back
        }
    }
}

std::vector<FaceTracker::Face>& FaceTracker::update(const GreyFrame& frame) {
    if (frame.width() != width_ || frame.height() != height_) {
        reset();
        width_ = frame.width();
        height_ = frame.height();
        plan_.reset();
    }
    scanned_ = false;
    ++updates_;
    if (interval_ <= 1 || updates_ == 1) {
        fullScan(frame);
        return faces_;
    }
    if (faces_.empty()) {
        scanNextParts(frame);
        return faces_;
    }

    bool anySeen = false;
    for (auto& face : faces_) {
        if (const auto found = scanner_.search(frame, face.box, face.filter)) {
            face = {.box = found->box, .seen = true, .observation = {}, .seenAt = updates_, .filter = found->filter};
            anySeen = true;
        } else {
            face.seen = false;
        }
    }
    // A full scan clears the list first, so held faces survive only while the search still finds
    // another face.
    if (!anySeen) {
        fullScan(frame);
        return faces_;
    }
    // Runs before the expiry test so that the last slot can still bring a held face back: at
    // interval 6, one last seen at update 10 is held through 15 and dropped at 16.
    scanNextParts(frame);
    // A held face goes once every part has run without finding it.
    std::erase_if(faces_, [&](const Face& face) { return !face.seen && updates_ - face.seenAt >= interval_; });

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
