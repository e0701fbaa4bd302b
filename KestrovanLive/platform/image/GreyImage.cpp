/*
 * Makes a one-byte-per-pixel image within `Bitmap`'s size limits; the vector starts every pixel at
 * 0, and a failed allocation becomes no value instead of an exception.
 */
#include "KestrovanLive/platform/image/GreyImage.h"

#include "KestrovanLive/platform/image/Bitmap.h"

#include <new>

namespace kestrovan {

std::optional<GreyImage> GreyImage::create(int width, int height) {
    if (!Bitmap::validSize(width, height)) return std::nullopt;
    try {
        return GreyImage(width, height,
                         std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace kestrovan
