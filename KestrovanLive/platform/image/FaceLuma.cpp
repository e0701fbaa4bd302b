/*
 * Sums each colour channel over the middle ninth of the image, then weights the three totals and
 * divides by the pixel count.
 */
#include "KestrovanLive/platform/image/FaceLuma.h"

#include <cstdint>

namespace kestrovan {

float sampleFaceLuma(const Bitmap& image) noexcept {
    const int cw = image.width() / 3;
    const int ch = image.height() / 3;
    // A real mean is never below 0, so -1 stays distinct; leaving here also keeps the final
    // division from having a zero divisor.
    if (cw < 1 || ch < 1) return -1.0f;
    // Whole-number channel sums are exact; the weights are applied once at the end.
    std::uint64_t b = 0;
    std::uint64_t g = 0;
    std::uint64_t r = 0;
    for (int y = ch; y < 2 * ch; ++y) {
        const std::uint8_t* px = image.row(y) + static_cast<std::size_t>(cw) * Bitmap::bytesPerPixel;
        for (int x = 0; x < cw; ++x, px += Bitmap::bytesPerPixel) {
            b += px[0];
            g += px[1];
            r += px[2];
        }
    }
    const double sum = 0.299 * static_cast<double>(r) + 0.587 * static_cast<double>(g) + 0.114 * static_cast<double>(b);
    return static_cast<float>(sum / (static_cast<double>(cw) * static_cast<double>(ch)));
}

}  // namespace kestrovan
