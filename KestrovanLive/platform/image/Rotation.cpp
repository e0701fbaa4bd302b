#include "KestrovanLive/platform/image/Rotation.h"

#include <opencv2/core.hpp>

#include <new>

namespace kestrovan {

std::optional<Bitmap> rotateClockwise(const Bitmap& image) {
    const int width = image.height();
    const int height = image.width();
    try {
        // OpenCV only reads the source; the Mat header merely lacks a const form.
        const cv::Mat source(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.data()),
                             image.stride());
        return Bitmap::create(width, height, [&](std::uint8_t* out, std::size_t stride) {
            cv::Mat target(height, width, CV_8UC4, out, stride);
            cv::rotate(source, target, cv::ROTATE_90_CLOCKWISE);
            return target.data == out;  // the rotation must have written into our pixels
        });
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt;
}

}  // namespace kestrovan
