#pragma once
// Pictures in the form a baseline 4:2:0 JPEG codes them: JFIF YCbCr, chroma halved both ways.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace kestrovan {

/// A picture as libjpeg-turbo's encoder holds it before the DCT: full-range (JFIF) luma at
/// full size, then blue and red chroma at half size on both axes. Both sides are even, so
/// every chroma sample covers a whole 2 x 2 block. Rows run on past the width to whole
/// 16-pixel blocks, padded as the encoder pads them. Owns its planes; moves, never copies.
class Ycc420Image {
public:
    /// Planes for a width x height picture, contents undefined until every row pair is set.
    /// No value when a side is odd, the size is not a valid bitmap size, or memory runs out.
    static std::optional<Ycc420Image> create(int width, int height);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    /// Samples from one luma row to the next (the width rounded up to a multiple of 16), and
    /// from one chroma row to the next (half that).
    std::size_t lumaStride() const noexcept { return stride_; }
    std::size_t chromaStride() const noexcept { return stride_ / 2; }

    /// The first sample of luma row `y` (0..height-1), of chroma row `y` (0..height/2-1).
    const std::uint8_t* luma(int y) const noexcept { return planes_.get() + lumaOffset(y); }
    const std::uint8_t* blue(int y) const noexcept { return planes_.get() + chromaOffset(0, y); }
    const std::uint8_t* red(int y) const noexcept { return planes_.get() + chromaOffset(1, y); }

    /// Sets luma rows y and y + 1 (y even) and chroma row y / 2 from two rows of `width()`
    /// BGRA pixels, converted exactly as libjpeg-turbo's encoder converts them, so that
    /// coding the planes gives the bytes coding the pixels would: per pixel Y = (19595 R +
    /// 38470 G + 7471 B + 2^15) >> 16 and, in the same 16-bit fixed point, Cb = 128 - 0.16874 R
    /// - 0.33126 G + 0.5 B and Cr = 128 + 0.5 R - 0.41869 G - 0.08131 B (rounded with 2^15 - 1);
    /// each 2 x 2 block's chroma is then (sum + bias) >> 2, the bias 1 in even chroma columns
    /// and 2 in odd ones. The padding repeats the last pixel before subsampling. Alpha is ignored.
    void setRows(int y, const std::uint8_t* top, const std::uint8_t* bottom) noexcept;

private:
    Ycc420Image(std::unique_ptr<std::uint8_t[]> planes, int width, int height, std::size_t stride) noexcept
        : planes_(std::move(planes)), width_(width), height_(height), stride_(stride) {}
    std::size_t lumaOffset(int y) const noexcept { return static_cast<std::size_t>(y) * lumaStride(); }
    std::size_t chromaOffset(int plane, int y) const noexcept {
        const std::size_t chromaRows = static_cast<std::size_t>(height_ / 2);
        return lumaOffset(height_) + (static_cast<std::size_t>(plane) * chromaRows + static_cast<std::size_t>(y)) *
                                         chromaStride();
    }

    std::unique_ptr<std::uint8_t[]> planes_;
    int width_;
    int height_;
    std::size_t stride_;
};

/// `image` converted row pair by row pair (see `Ycc420Image::setRows`). No value when a side is odd or memory runs out.
std::optional<Ycc420Image> toYcc420(const Bitmap& image);

}  // namespace kestrovan
