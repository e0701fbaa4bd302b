#pragma once
// A small 8-bit grey picture, the form thumbnails take.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kestrovan {

/// width x height grey levels (0 black .. 255 white), row-major with row 0 at the top and
/// a row stride equal to the width. A plain value: copies are independent.
class GreyImage {
public:
    /// A zero-filled (black) image; no value unless both sides are at least 1 and the
    /// pixel count is within the bitmap bound.
    static std::optional<GreyImage> create(int width, int height);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    /// The grey level in column x, row y; both must be in range.
    std::uint8_t at(int x, int y) const noexcept { return pixels_[index(x, y)]; }
    /// Sets the grey level in column x, row y; both must be in range.
    void set(int x, int y, std::uint8_t level) noexcept { pixels_[index(x, y)] = level; }
    /// All levels, row after row.
    std::span<const std::uint8_t> pixels() const noexcept { return pixels_; }
    std::span<std::uint8_t> pixels() noexcept { return pixels_; }

private:
    GreyImage(int width, int height, std::vector<std::uint8_t> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}

    std::size_t index(int x, int y) const noexcept {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace kestrovan
