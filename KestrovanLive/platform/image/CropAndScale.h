#pragma once
// Cutting a camera frame to a proof frame's aspect ratio and scaling it to the proof size.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrovan {

/// A rectangle of whole pixels: origin (x, y) from the top left, size width x height.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// The centred cut of an imageWidth x imageHeight picture with the aspect ratio
/// targetWidth / targetHeight: full height when the picture is wider than that ratio, full
/// width otherwise; edges rounded outwards to whole pixels and clipped to the picture.
/// No value when the ratio is not a positive finite number or the cut is empty.
std::optional<PixelRect> aspectCrop(int imageWidth, int imageHeight, int targetWidth, int targetHeight) noexcept;

/// The image cut by `aspectCrop` (the whole image when there is no cut) and scaled to
/// width x height, ignoring aspect from there on: area averaging when shrinking on both
/// axes (the INTER_AREA rule, see `areaShrink` and `boxShrink`), bilinear otherwise.
/// When no width x height bitmap can be made (a side below 1, too many pixels, no memory)
/// the result is the cut, unscaled. The cut shares the source's pixels.
Bitmap cropAndScale(const Bitmap& image, int width, int height);

/// `encodeJpeg(cropAndScale(image, width, height), quality)`, byte for byte, in less time on
/// the calling thread: when both sides are even the scaled rows reach the encoder already in
/// its colours (`Ycc420Image`), scaled and converted on OpenCV's pool while the encoder codes
/// the rows before them (`encodeJpegWhileFilling`). No value as for `encodeJpeg`.
std::optional<std::vector<std::uint8_t>> cropAndScaleJpeg(const Bitmap& image, int width, int height,
                                                          double quality);

}  // namespace kestrovan
