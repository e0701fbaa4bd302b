#pragma once
// Internal: a camera frame as the 8-bit grey picture dlib's detector and shape predictor read.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>

namespace kestrovan {

/// dlib's grey picture type.
using GreyPicture = dlib::array2d<unsigned char>;

/// How a picture is scaled.
enum class Resampling {
    /// Area averaging when shrinking, bilinear when growing.
    smooth,
    /// Bilinear: much faster, for small steps (the detector's own pyramid steps by 5/6).
    bilinear,
};

/// `picture` at half its size (rounded up), smoothed first so that it does not alias.
void halve(const GreyPicture& picture, GreyPicture& out);

/// The part `area` of `picture` (clipped to it) scaled by `scale` into `out`; `out` is left
/// empty when the clipped area or its scaled size is empty. Gives the clipped area.
dlib::rectangle resample(const GreyPicture& picture, const dlib::rectangle& area, double scale, GreyPicture& out,
                         Resampling how = Resampling::smooth);

/// The grey version of the latest frame, its storage reused from frame to frame.
class GreyFrame {
public:
    /// Converts `frame` (BGRA) to grey levels (ITU-R BT.601 weights).
    void assign(const Bitmap& frame);

    int width() const noexcept { return static_cast<int>(picture_.nc()); }
    int height() const noexcept { return static_cast<int>(picture_.nr()); }
    const GreyPicture& picture() const noexcept { return picture_; }

    /// The part `area` of the frame scaled by `scale` into `out`, smoothly (see the free
    /// `resample`). Gives the clipped area.
    dlib::rectangle resample(const dlib::rectangle& area, double scale, GreyPicture& out) const {
        return kestrovan::resample(picture_, area, scale, out);
    }

private:
    GreyPicture picture_;
};

}  // namespace kestrovan
