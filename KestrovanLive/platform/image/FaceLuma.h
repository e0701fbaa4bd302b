#pragma once
// The face-brightness sample: mean luma of the centre of a frame.

#include "KestrovanLive/platform/image/Bitmap.h"

namespace kestrovan {

/// Mean brightness (0..255) of the centre third of the image in both directions: the cut
/// with origin (W div 3, H div 3) and size (W div 3) x (H div 3), each pixel weighed as
/// 0.299 R + 0.587 G + 0.114 B in double precision. Frames are opaque, so R, G and B are
/// taken as stored and alpha is ignored. -1 when the cut is empty (a side below 3 pixels).
float sampleFaceLuma(const Bitmap& image) noexcept;

}  // namespace kestrovan
