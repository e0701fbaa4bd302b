#include "KestrovanLive/platform/landmarks/GreyFrame.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace kestrovan {
namespace {

cv::Mat header(GreyPicture& picture) {
    return {static_cast<int>(picture.nr()), static_cast<int>(picture.nc()), CV_8UC1, dlib::image_data(picture),
            static_cast<std::size_t>(dlib::width_step(picture))};
}

/// A source to read: OpenCV only reads it; the Mat header merely lacks a const form.
cv::Mat view(const GreyPicture& picture) { return header(const_cast<GreyPicture&>(picture)); }

}  // namespace

void GreyFrame::assign(const Bitmap& frame) {
    picture_.set_size(frame.height(), frame.width());
    // OpenCV only reads the source; the Mat header merely lacks a const form.
    const cv::Mat source(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.data()),
                         frame.stride());
    cv::Mat target = header(picture_);
    cv::cvtColor(source, target, cv::COLOR_BGRA2GRAY);
}

void halve(const GreyPicture& picture, GreyPicture& out) {
    if (picture.size() == 0) {
        out.clear();
        return;
    }
    out.set_size((picture.nr() + 1) / 2, (picture.nc() + 1) / 2);
    cv::Mat target = header(out);
    cv::pyrDown(view(picture), target, target.size());
}

dlib::rectangle resample(const GreyPicture& picture, const dlib::rectangle& area, double scale, GreyPicture& out,
                         Resampling how) {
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
    const bool average = how == Resampling::smooth && scale < 1.0;
    cv::resize(source, target, target.size(), 0.0, 0.0, average ? cv::INTER_AREA : cv::INTER_LINEAR);
    return clipped;
}

}  // namespace kestrovan
