#pragma once
// Converting a BGRA bitmap to planar YUV 4:2:0 (I420), the input of video encoders.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <cstddef>
#include <cstdint>

namespace kestrovan {

/// Where the three planes of an I420 picture lie: Y at full size, U and V at half size
/// (rounded up) in both directions.
struct I420Planes {
    std::uint8_t* y = nullptr;
    std::size_t yStride = 0;
    std::uint8_t* u = nullptr;
    std::size_t uStride = 0;
    std::uint8_t* v = nullptr;
    std::size_t vStride = 0;
};

/// Writes `image` into `planes` in BT.601 limited range, the colours of standard-definition
/// video: Y = (66 R + 129 G + 25 B + 128) / 256 + 16 per pixel, and U = (-38 R - 74 G + 112 B)
/// / 256 + 128, V = (112 R - 94 G - 18 B) / 256 + 128 from the mean of each 2 x 2 block (the
/// last column or row of an odd side stands alone). Alpha is ignored. The planes must hold
/// the image's size.
void convertToI420(const Bitmap& image, const I420Planes& planes);

}  // namespace kestrovan
