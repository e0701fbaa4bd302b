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

}  // namespace

void GreyFrame::assign(const Bitmap& frame) {
    picture_.set_size(frame.height(), frame.width());
    // OpenCV only reads the source; the Mat header merely lacks a const form.
    const cv::Mat source(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.data()),
                         frame.stride());
    cv::Mat target = header(picture_);
    cv::cvtColor(source, target, cv::COLOR_BGRA2GRAY);
}

dlib::rectangle GreyFrame::resample(const dlib::rectangle& area, double scale, GreyPicture& out) const {
    const dlib::rectangle clipped = area.intersect(dlib::get_rect(picture_));
    const long w = std::lround(static_cast<double>(clipped.width()) * scale);
    const long h = std::lround(static_cast<double>(clipped.height()) * scale);
    if (clipped.is_empty() || w < 1 || h < 1) {
        out.clear();
        return clipped;
    }
    out.set_size(h, w);
    auto& self = const_cast<GreyPicture&>(picture_);  // read only, as above
    const cv::Mat source = header(self)(cv::Rect(static_cast<int>(clipped.left()), static_cast<int>(clipped.top()),
                                                 static_cast<int>(clipped.width()), static_cast<int>(clipped.height())));
    cv::Mat target = header(out);
    cv::resize(source, target, target.size(), 0.0, 0.0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return clipped;
}

}  // namespace kestrovan
