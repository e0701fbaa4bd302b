#pragma once
// Shrinking a BGRA bitmap by a whole factor, each output pixel the mean of a square box.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <optional>

namespace kestrovan {

/// `image` reduced by `factor` (2 or 3) on both axes: (width / factor) x (height / factor)
/// pixels, each channel the rounded mean of the factor x factor box at its place from the
/// top left; rows and columns past the last whole box are not read. Where the image's sides
/// are whole multiples of the factor this is `areaShrink`'s result (and INTER_AREA's) at
/// less cost. No value for another factor, an image smaller than one box, or no memory.
std::optional<Bitmap> boxShrink(const Bitmap& image, int factor);

/// The factor `boxShrink` takes `image` to width x height by, when the image is exactly two
/// or three times that size; 0 otherwise.
int boxFactor(const Bitmap& image, int width, int height) noexcept;

}  // namespace kestrovan
