#pragma once
// Internal: a camera frame as the 8-bit grey picture dlib's detector and shape predictor read.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>

#include <array>
#include <cstddef>

namespace kestrovan {

/// dlib's grey picture type.
using GreyPicture = dlib::array2d<unsigned char>;

/// The grey version of the latest frame and its halved copies, their storage reused from
/// frame to frame. Not thread-safe (the copies are made when first asked for).
class GreyFrame {
public:
    /// Converts `frame` (BGRA) to grey levels (ITU-R BT.601 weights).
    void assign(const Bitmap& frame);

    int width() const noexcept { return static_cast<int>(picture_.nc()); }
    int height() const noexcept { return static_cast<int>(picture_.nr()); }
    const GreyPicture& picture() const noexcept { return picture_; }

    /// The part `area` of the frame (clipped to it) scaled by `scale` into `out` (area
    /// averaging when shrinking, bilinear when growing); `out` is left empty when the
    /// clipped area or its scaled size is empty. Gives the clipped area.
    dlib::rectangle resample(const dlib::rectangle& area, double scale, GreyPicture& out) const;

    /// As `resample`, several times faster when shrinking: bilinear by at least a half,
    /// from the frame or from a copy of it halved (smoothed) as often as that takes, as the
    /// detector's own pyramid steps bilinearly by 5/6. Gives the clipped area, in frame
    /// pixels: a pixel (x, y) of `out` shows about (area.left() + x / scale,
    /// area.top() + y / scale).
    dlib::rectangle sample(const dlib::rectangle& area, double scale, GreyPicture& out) const;

private:
    /// The frame halved `times` times (1 to the number of copies kept).
    const GreyPicture& halved(std::size_t times) const;

    GreyPicture picture_;
    mutable std::array<GreyPicture, 4> halves_;
    mutable std::size_t halvesMade_ = 0;
};

}  // namespace kestrovan
