#pragma once
// Internal: a camera frame as the 8-bit grey picture dlib's detector and shape predictor read.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>

namespace kestrovan {

/// dlib's grey picture type.
using GreyPicture = dlib::array2d<unsigned char>;

/// The grey version of the latest frame, its storage reused from frame to frame.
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

private:
    GreyPicture picture_;
};

}  // namespace kestrovan
