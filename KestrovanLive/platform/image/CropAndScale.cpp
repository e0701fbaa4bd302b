#include "KestrovanLive/platform/image/CropAndScale.h"

#include "KestrovanLive/platform/image/AreaShrink.h"
#include "KestrovanLive/platform/image/BoxShrink.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <new>

namespace kestrovan {

std::optional<PixelRect> aspectCrop(int imageWidth, int imageHeight, int targetWidth, int targetHeight) noexcept {
    const double aspect = static_cast<double>(targetWidth) / static_cast<double>(targetHeight);
    if (!std::isfinite(aspect) || !(aspect > 0.0) || imageWidth < 1 || imageHeight < 1) return std::nullopt;
    const double w = imageWidth;
    const double h = imageHeight;
    double cropW = w;
    double cropH = h;
    if (w / h > aspect) {
        cropW = aspect * h;
    } else {
        cropH = w / aspect;
    }
    const double originX = (w - cropW) * 0.5;
    const double originY = (h - cropH) * 0.5;
    // Smallest whole-pixel rectangle containing the cut, then clipped to the image.
    const double left = std::max(0.0, std::floor(originX));
    const double top = std::max(0.0, std::floor(originY));
    const double right = std::min(w, std::ceil(originX + cropW));
    const double bottom = std::min(h, std::ceil(originY + cropH));
    if (!(right > left) || !(bottom > top)) return std::nullopt;
    return PixelRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                     static_cast<int>(bottom - top)};
}

Bitmap cropAndScale(const Bitmap& image, int width, int height) {
    Bitmap cut = image;
    if (const auto rect = aspectCrop(image.width(), image.height(), width, height)) {
        if (auto piece = image.cropped(rect->x, rect->y, rect->width, rect->height)) cut = *piece;
    }
    if (!Bitmap::validSize(width, height)) return cut;
    if (cut.width() == width && cut.height() == height) return cut;

    if (width <= cut.width() && height <= cut.height()) {
        // Whole boxes when the cut is exactly two or three times the target: the same means.
        const int factor = boxFactor(cut, width, height);
        if (auto scaled = factor != 0 ? boxShrink(cut, factor) : areaShrink(cut, width, height)) return *scaled;
        return cut;
    }
    try {
        // OpenCV only reads the source; the Mat header merely lacks a const form.
        const cv::Mat source(cut.height(), cut.width(), CV_8UC4, const_cast<std::uint8_t*>(cut.data()),
                             cut.stride());
        auto scaled = Bitmap::create(width, height, [&](std::uint8_t* out, std::size_t stride) {
            cv::Mat target(height, width, CV_8UC4, out, stride);
            cv::resize(source, target, target.size(), 0.0, 0.0, cv::INTER_LINEAR);
            return target.data == out;  // resize must not have reallocated
        });
        if (scaled) return *scaled;
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return cut;
}

}  // namespace kestrovan
