#pragma once
// JPEG encoding and (optionally reduced-scale) decoding of bitmaps, on libjpeg-turbo.
//
// Decoding is strict: libjpeg-turbo's warnings (data cut short, corrupt entropy data,
// extraneous bytes) count as failure, so a damaged JPEG never yields a partly grey picture.
// Progressive images with an absurd number of scans are refused as well. Every failure
// gives no value; nothing here throws on bad input.

#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/image/Ycc420.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kestrovan {

/// The size a JPEG stream declares in its frame header.
struct JpegInfo {
    int width = 0;
    int height = 0;

    friend bool operator==(const JpegInfo&, const JpegInfo&) = default;
};

/// A decoding scale num/denom; libjpeg-turbo supports n/8 for n in 1..16.
struct JpegScale {
    int num = 1;
    int denom = 1;

    /// The side length a decode at this scale gives for a source side of `size`: rounded up.
    int apply(int size) const noexcept;

    friend bool operator==(const JpegScale&, const JpegScale&) = default;
};

/// Maps a compression quality in 0..1 (0 smallest file, 1 best picture) to libjpeg's
/// 1..100 scale: round(quality x 100), at least 1. Values outside 0..1 are clamped first;
/// NaN gives no value.
std::optional<int> jpegQualityFor(double quality) noexcept;

/// Encodes the bitmap as a baseline JFIF JPEG with 4:2:0 chroma at `quality` (0..1, see
/// `jpegQualityFor`). Alpha is ignored. No value for a NaN quality or when encoding fails.
std::optional<std::vector<std::uint8_t>> encodeJpeg(const Bitmap& image, double quality);

/// Encodes planes already in the encoder's colours, as `encodeJpeg` of a bitmap does after
/// its colour conversion: for planes made by `toYcc420(image)` the bytes are those of
/// `encodeJpeg(image, quality)`, without converting again. No value as there.
std::optional<std::vector<std::uint8_t>> encodeJpeg(const Ycc420Image& image, double quality);

/// `encodeJpeg(image, quality)` while the planes are still being set: before it reads a
/// row the encoder calls `awaitRows(end)`, which returns once luma rows [0, end) and the
/// chroma rows under them are set, true to go on or false to give up (no value then).
/// `end` grows by 16 rows a call, to the height.
std::optional<std::vector<std::uint8_t>> encodeJpeg(const Ycc420Image& image, double quality,
                                                    const std::function<bool(int end)>& awaitRows);

/// Reads the declared size from the stream's headers without decoding pixels. No value
/// when the bytes are not a JPEG, are cut before the frame header, or declare a zero side.
std::optional<JpegInfo> readJpegInfo(std::span<const std::uint8_t> bytes);

/// Decodes the whole image at full size. No value when the stream is not a sound JPEG,
/// uses a colour space without an RGB conversion (CMYK), or declares more than `maxPixels`.
std::optional<Bitmap> decodeJpeg(std::span<const std::uint8_t> bytes,
                                 std::int64_t maxPixels = Bitmap::maxPixels);

/// Decodes at `scale`, which must be one of the supported n/8 factors (no value otherwise).
/// `maxPixels` bounds both the declared and the decoded size.
std::optional<Bitmap> decodeJpegScaled(std::span<const std::uint8_t> bytes, JpegScale scale,
                                       std::int64_t maxPixels = Bitmap::maxPixels);

/// Decodes at the smallest supported scale of at most 1/1 whose output is still at least
/// minWidth x minHeight (full size when even that is smaller): the cheap way to a thumbnail.
std::optional<Bitmap> decodeJpegAtLeast(std::span<const std::uint8_t> bytes, int minWidth, int minHeight,
                                        std::int64_t maxPixels = Bitmap::maxPixels);

/// The scale `decodeJpegAtLeast` picks for an image of the given size.
JpegScale jpegScaleAtLeast(JpegInfo source, int minWidth, int minHeight) noexcept;

}  // namespace kestrovan
