#pragma once
// Drawing a whole frame into a tiny grey thumbnail, the input of the frame analysers.

#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/image/GreyImage.h"

#include <optional>

namespace kestrovan {

/// Draws the whole image into a width x height grey image, stretched to fill it (the aspect
/// ratio is not kept), row 0 at the top. Each thumbnail pixel is the exact area-weighted
/// mean of the source pixels it covers, converted to grey with the Rec. 601 weights
/// (0.299 R + 0.587 G + 0.114 B, in 14-bit fixed point) and rounded to the nearest level;
/// alpha is ignored. Integer arithmetic throughout; each source row is read once (twice
/// where it straddles two thumbnail rows).
/// No value when a side is below 1 or the thumbnail would exceed the bitmap bound.
std::optional<GreyImage> greyThumbnail(const Bitmap& image, int width, int height);

}  // namespace kestrovan
