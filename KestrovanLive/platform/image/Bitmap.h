#pragma once
// An immutable BGRA bitmap whose pixels are shared between copies.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace kestrovan {

/// One pixel in the byte order camera frames arrive in: blue, green, red, alpha.
struct Bgra {
    std::uint8_t b = 0;
    std::uint8_t g = 0;
    std::uint8_t r = 0;
    std::uint8_t a = 255;

    friend bool operator==(const Bgra&, const Bgra&) = default;
};

/// A picture of 8-bit B,G,R,A pixels with an explicit row stride.
///
/// The pixels never change after construction and are owned jointly by every copy, so a
/// copy is as cheap as a reference-count increment and may be read from any thread. The
/// camera queue can store its latest frame under a lock while a reader copies the Bitmap
/// under the same lock and works on it after releasing it. A bitmap is never empty: width
/// and height are at least 1 and their product at most `maxPixels`.
class Bitmap {
public:
    static constexpr int bytesPerPixel = 4;
    /// Upper bound on width x height for any bitmap the image layer makes (256 MiB of pixels).
    static constexpr std::int64_t maxPixels = std::int64_t{1} << 26;

    /// Whether a width x height bitmap may exist: both at least 1, product at most `maxPixels`.
    static bool validSize(std::int64_t width, std::int64_t height) noexcept;

    /// Copies width x height pixels from rows `stride` bytes apart. No value when the size is
    /// invalid, `stride` is below 4 x width, or `pixels` is too short for the last row.
    static std::optional<Bitmap> copyOf(int width, int height, std::span<const std::uint8_t> pixels,
                                        std::size_t stride);

    /// A bitmap of one colour; no value when the size is invalid or memory runs out.
    static std::optional<Bitmap> filled(int width, int height, Bgra colour);

    /// Allocates width x height pixels with stride 4 x width (contents undefined) and lets
    /// `write(std::uint8_t* data, std::size_t stride)` fill all of them; `write` returns
    /// false to give up. No value when the size is invalid, memory runs out or `write` fails.
    template <class Write>
    static std::optional<Bitmap> create(int width, int height, Write&& write);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    /// Bytes from the start of one row to the start of the next (at least 4 x width).
    std::size_t stride() const noexcept { return stride_; }
    /// The first byte of row 0 (the top row).
    const std::uint8_t* data() const noexcept { return origin_; }
    /// The first byte of row y (0 at the top); y must be in 0..height-1.
    const std::uint8_t* row(int y) const noexcept {
        return origin_ + static_cast<std::size_t>(y) * stride_;
    }
    /// The pixel in column x, row y; both must be in range.
    Bgra pixel(int x, int y) const noexcept;

    /// The rectangle with origin (x, y) and size w x h, sharing this bitmap's pixels (no copy).
    /// No value unless the rectangle is non-empty and lies inside the bitmap.
    std::optional<Bitmap> cropped(int x, int y, int w, int h) const;

private:
    using Buffer = std::shared_ptr<const std::uint8_t[]>;

    Bitmap(Buffer pixels, const std::uint8_t* origin, int width, int height, std::size_t stride) noexcept
        : pixels_(std::move(pixels)), origin_(origin), width_(width), height_(height), stride_(stride) {}

    /// Uninitialised storage for width x height pixels at stride 4 x width, or null when the
    /// size is invalid or memory runs out.
    static std::shared_ptr<std::uint8_t[]> allocate(int width, int height) noexcept;

    Buffer pixels_;
    const std::uint8_t* origin_;
    int width_;
    int height_;
    std::size_t stride_;
};

template <class Write>
std::optional<Bitmap> Bitmap::create(int width, int height, Write&& write) {
    auto storage = allocate(width, height);
    if (!storage) return std::nullopt;
    const auto stride = static_cast<std::size_t>(width) * bytesPerPixel;
    std::uint8_t* data = storage.get();
    if (!std::forward<Write>(write)(data, stride)) return std::nullopt;
    return Bitmap(Buffer(std::move(storage)), data, width, height, stride);
}

}  // namespace kestrovan
