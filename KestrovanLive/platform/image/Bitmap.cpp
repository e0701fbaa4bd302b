/*
 * Makes and slices shared pixel buffers. `copyOf` and `filled` both go through `create`, which
 * takes storage from `allocate`, lets a writer fill it and only then wraps it as a read-only
 * bitmap. `cropped` skips that path: it points into the existing buffer and keeps the parent's
 * stride, so a small crop holds the whole buffer in memory.
 */
#include "KestrovanLive/platform/image/Bitmap.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace kestrovan {

bool Bitmap::validSize(std::int64_t width, std::int64_t height) noexcept {
    // Each side is capped before the multiplication, so the product is at most 2^52 and cannot
    // overflow.
    return width >= 1 && height >= 1 && width <= maxPixels && height <= maxPixels &&
           width * height <= maxPixels;
}

std::shared_ptr<std::uint8_t[]> Bitmap::allocate(int width, int height) noexcept {
    if (!validSize(width, height)) return nullptr;
    const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytesPerPixel;
    try {
        return std::make_shared_for_overwrite<std::uint8_t[]>(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::optional<Bitmap> Bitmap::copyOf(int width, int height, std::span<const std::uint8_t> pixels,
                                     std::size_t stride) {
    if (!validSize(width, height)) return std::nullopt;
    const auto rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    if (stride < rowBytes) return std::nullopt;
    // The last row only needs its own pixels, not a full stride.
    const auto rows = static_cast<std::size_t>(height - 1);
    // Without this the sum below could wrap round and let a short span pass; `rows > 0` avoids
    // dividing by zero for a single row.
    if (rows > 0 && stride > (SIZE_MAX - rowBytes) / rows) return std::nullopt;
    const auto needed = stride * rows + rowBytes;
    if (pixels.size() < needed) return std::nullopt;
    return create(width, height, [&](std::uint8_t* out, std::size_t outStride) {
        for (int y = 0; y < height; ++y) {
            std::memcpy(out + static_cast<std::size_t>(y) * outStride,
                        pixels.data() + static_cast<std::size_t>(y) * stride, rowBytes);
        }
        return true;
    });
}

std::optional<Bitmap> Bitmap::filled(int width, int height, Bgra colour) {
    return create(width, height, [&](std::uint8_t* out, std::size_t outStride) {
        const std::uint8_t px[bytesPerPixel] = {colour.b, colour.g, colour.r, colour.a};
        for (int x = 0; x < width; ++x) std::memcpy(out + static_cast<std::size_t>(x) * bytesPerPixel, px, 4);
        // Row 0 serves as the pattern for the others; `create` gives a stride of exactly 4 x
        // width, so copying a full stride copies only pixels.
        for (int y = 1; y < height; ++y) std::memcpy(out + static_cast<std::size_t>(y) * outStride, out, outStride);
        return true;
    });
}

Bgra Bitmap::pixel(int x, int y) const noexcept {
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * bytesPerPixel;
    return Bgra{p[0], p[1], p[2], p[3]};
}

std::optional<Bitmap> Bitmap::cropped(int x, int y, int w, int h) const {
    if (x < 0 || y < 0 || w < 1 || h < 1) return std::nullopt;
    // Subtracting keeps this in range where `x + w` could overflow an int.
    if (w > width_ - x || h > height_ - y) return std::nullopt;
    const std::uint8_t* origin = row(y) + static_cast<std::size_t>(x) * bytesPerPixel;
    return Bitmap(pixels_, origin, w, h, stride_);
}

}  // namespace kestrovan
