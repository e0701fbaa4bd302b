/*
 * Turns a BGRA frame into a grey picture and cuts scaled pieces out of it with OpenCV, writing
 * straight into dlib's storage. Strong shrinking starts from halved copies, each made on demand
 * from the one before and reused until the next assign. Areas come back in frame pixels so that
 * callers can map detections.
 */
#include "KestrovanLive/platform/landmarks/GreyFrame.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace kestrovan {
namespace {

// Shares the picture's pixels without copying, so it holds only until the picture is resized;
// set_size therefore comes before the header is made.
cv::Mat header(GreyPicture& picture) {
    return {static_cast<int>(picture.nr()), static_cast<int>(picture.nc()), CV_8UC1, dlib::image_data(picture),
            static_cast<std::size_t>(dlib::width_step(picture))};
}

/// A source to read: OpenCV only reads it; the Mat header merely lacks a const form.
cv::Mat view(const GreyPicture& picture) { return header(const_cast<GreyPicture&>(picture)); }

dlib::rectangle resampleInto(const GreyPicture& picture, const dlib::rectangle& area, double scale,
                             GreyPicture& out, int interpolation) {
    const dlib::rectangle clipped = area.intersect(dlib::get_rect(picture));
    const long w = std::lround(static_cast<double>(clipped.width()) * scale);
    const long h = std::lround(static_cast<double>(clipped.height()) * scale);
    if (clipped.is_empty() || w < 1 || h < 1) {
        out.clear();
        return clipped;
    }
    out.set_size(h, w);
    const cv::Mat source = view(picture)(cv::Rect(static_cast<int>(clipped.left()), static_cast<int>(clipped.top()),
                                                 static_cast<int>(clipped.width()), static_cast<int>(clipped.height())));
    cv::Mat target = header(out);
    // The target already has this size and type, so OpenCV fills it in place, in the memory of
    // out, instead of allocating.
    cv::resize(source, target, target.size(), 0.0, 0.0, interpolation);
    return clipped;
}

}  // namespace

void GreyFrame::assign(const Bitmap& frame) {
    picture_.set_size(frame.height(), frame.width());
    halvesMade_ = 0;
    // OpenCV only reads the source; the Mat header merely lacks a const form.
    const cv::Mat source(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.data()),
                         frame.stride());
    cv::Mat target = header(picture_);
    cv::cvtColor(source, target, cv::COLOR_BGRA2GRAY);
}

dlib::rectangle GreyFrame::resample(const dlib::rectangle& area, double scale, GreyPicture& out) const {
    return resampleInto(picture_, area, scale, out, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
}

const GreyPicture& GreyFrame::halved(std::size_t times) const {
    // Continues where earlier calls stopped: after halved(1), halved(3) makes only the second and
    // third copies.
    for (; halvesMade_ < times; ++halvesMade_) {
        const GreyPicture& from = halvesMade_ == 0 ? picture_ : halves_[halvesMade_ - 1];
        GreyPicture& to = halves_[halvesMade_];
        if (from.size() == 0) {
            to.clear();
            continue;
        }
        to.set_size((from.nr() + 1) / 2, (from.nc() + 1) / 2);
        cv::Mat target = header(to);
        cv::pyrDown(view(from), target, target.size());
    }
    return halves_[times - 1];
}

dlib::rectangle GreyFrame::sample(const dlib::rectangle& area, double scale, GreyPicture& out) const {
    // Each halving doubles the scale still to apply: 0.2 becomes 0.4, then 0.8, so two halvings
    // and a step of 0.8. At 0.02 the four copies run out with 0.32 left.
    std::size_t times = 0;
    double step = scale;
    while (step < 0.5 && times < halves_.size()) {
        step *= 2;
        ++times;
    }
    if (times == 0) return resampleInto(picture_, area, scale, out, cv::INTER_LINEAR);
    const long shrink = 1L << times;
    // Floor rather than integer division, because a grown search area can have negative edges: -3
    // / 2 truncates to -1, while floor gives -2.
    const auto down = [&](long v) { return static_cast<long>(std::floor(static_cast<double>(v) / shrink)); };
    const dlib::rectangle inHalf(down(area.left()), down(area.top()), down(area.right() + 1) - 1,
                                 down(area.bottom() + 1) - 1);
    // Smaller still than the copies kept go: area averaging does the rest.
    const dlib::rectangle taken =
        resampleInto(halved(times), inHalf, step, out, step < 0.5 ? cv::INTER_AREA : cv::INTER_LINEAR);
    // Right and bottom are inclusive, hence + 1 before scaling and - 1 after: at shrink 4, columns
    // 10 to 49 become 2 to 11 in the copy, which map back to 8 to 47.
    return {taken.left() * shrink, taken.top() * shrink, (taken.right() + 1) * shrink - 1,
            (taken.bottom() + 1) * shrink - 1};
}

}  // namespace kestrovan
