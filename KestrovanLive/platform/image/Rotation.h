#pragma once
// Turning a camera frame a quarter turn.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <optional>

namespace kestrovan {

/// `image` turned a quarter turn clockwise: a W x H picture becomes H x W, and its top row
/// becomes the right-hand column (so a landscape sensor frame becomes an upright portrait
/// one). No value when memory runs out.
std::optional<Bitmap> rotateClockwise(const Bitmap& image);

}  // namespace kestrovan
