/*
 * Cuts the centre of an image to a target aspect ratio and brings it to the target size, as a
 * bitmap or straight to JPEG. Both routes start from `aspectCut` and choose alike: no scaling when
 * the cut already fits, box means at exactly 2 or 3 times the size, area averaging for other
 * shrinks, linear interpolation when either side grows. `cropAndScaleJpeg` tries the streamed
 * route first and otherwise encodes the bitmap, so the two sets of choices must stay in step or
 * the bytes would depend on the route taken.
 */
#include "KestrovanLive/platform/image/CropAndScale.h"

#include "KestrovanLive/platform/image/AreaShrink.h"
#include "KestrovanLive/platform/image/BoxShrink.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/image/StreamedJpeg.h"
#include "KestrovanLive/platform/image/Ycc420.h"

#include <algorithm>
#include <cmath>

namespace kestrovan {

std::optional<PixelRect> aspectCrop(int imageWidth, int imageHeight, int targetWidth, int targetHeight) noexcept {
    const double aspect = static_cast<double>(targetWidth) / static_cast<double>(targetHeight);
    // A zero target height has given infinity or NaN by now, as the division is in floating point,
    // and is turned away here.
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
    // For 1280 x 720 cut to 9:16, `cropW` is 405 and `originX` 437.5, so the edges 437.5 and 842.5
    // become 437 and 843: 406 columns, one more than the exact cut.
    const double right = std::min(w, std::ceil(originX + cropW));
    const double bottom = std::min(h, std::ceil(originY + cropH));
    if (!(right > left) || !(bottom > top)) return std::nullopt;
    return PixelRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                     static_cast<int>(bottom - top)};
}

namespace {

// The aspect cut of `image`, sharing its pixels; the whole image when there is none.
Bitmap aspectCut(const Bitmap& image, int width, int height) {
    if (const auto rect = aspectCrop(image.width(), image.height(), width, height)) {
        if (auto piece = image.cropped(rect->x, rect->y, rect->width, rect->height)) return *piece;
    }
    return image;
}

bool shrinks(const Bitmap& cut, int width, int height) { return width <= cut.width() && height <= cut.height(); }

// The JPEG of cropAndScale's result coded from planes made by the same rule, each block
// row scaled and converted while the encoder codes the rows before it.
// No value when a side is odd or memory runs out.
std::optional<std::vector<std::uint8_t>> streamedJpeg(const Bitmap& image, int width, int height, double quality) {
    // The planes are filled two rows at a time, so odd sizes are left to the caller's other route.
    if (width % 2 != 0 || height % 2 != 0 || !Bitmap::validSize(width, height)) return std::nullopt;
    auto planes = Ycc420Image::create(width, height);
    if (!planes) return std::nullopt;
    const Bitmap cut = aspectCut(image, width, height);
    const bool resized = !(cut.width() == width && cut.height() == height);
    if (resized) {
        const bool shrinking = shrinks(cut, width, height);
        if (const int factor = shrinking ? boxFactor(cut, width, height) : 0) {
            return encodeJpegWhileFilling(*planes, quality, [&](int first, int end) {
                // A band of output rows maps to `factor` times as many source rows: with factor 3,
                // rows 16 to 32 come from source rows 48 to 96. The shrunk band counts its rows
                // from 0, hence `y - first` below, and it needs an even number of rows for `y + 1`
                // to exist.
                const auto part = cut.cropped(0, first * factor, cut.width(), (end - first) * factor);
                const auto boxes = part ? boxShrink(*part, factor) : std::nullopt;
                if (!boxes) return false;
                for (int y = first; y < end; y += 2) planes->setRows(y, boxes->row(y - first), boxes->row(y + 1 - first));
                return true;
            });
        }
        // Prepared once, outside the callback, so that the bands share one set of weights.
        const auto scaler =
            AreaShrinker::create(cut, width, height, shrinking ? Resampling::area : Resampling::linear);
        if (!scaler) return std::nullopt;
        return encodeJpegWhileFilling(
            *planes, quality, [&](int first, int end) { return scaler->shrinkRows(first, end, *planes); });
    }
    return encodeJpegWhileFilling(*planes, quality, [&](int first, int end) {
        for (int y = first; y < end; y += 2) planes->setRows(y, cut.row(y), cut.row(y + 1));
        return true;
    });
}

}  // namespace

Bitmap cropAndScale(const Bitmap& image, int width, int height) {
    const Bitmap cut = aspectCut(image, width, height);
    // Tested after the cut, so an impossible size still returns the cut; a height of 0 has no
    // ratio and returns the whole image.
    if (!Bitmap::validSize(width, height)) return cut;
    if (cut.width() == width && cut.height() == height) return cut;

    if (shrinks(cut, width, height)) {
        // Whole boxes when the cut is exactly two or three times the target: the same means.
        const int factor = boxFactor(cut, width, height);
        // If scaling fails the cut comes back at its own size, so callers cannot take the result
        // to be width x height.
        if (auto scaled = factor != 0 ? boxShrink(cut, factor) : areaShrink(cut, width, height)) return *scaled;
        return cut;
    }
    if (auto scaled = linearResize(cut, width, height)) return *scaled;
    return cut;
}

std::optional<std::vector<std::uint8_t>> cropAndScaleJpeg(const Bitmap& image, int width, int height,
                                                          double quality) {
    // A quality that cannot be used ends the call before any pixels are scaled.
    if (!jpegQualityFor(quality)) return std::nullopt;
    if (auto jpeg = streamedJpeg(image, width, height, quality)) return jpeg;
    return encodeJpeg(cropAndScale(image, width, height), quality);
}

}  // namespace kestrovan
