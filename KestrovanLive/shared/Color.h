#pragma once
// An sRGB colour with opacity, as the screens draw it.

namespace kestrovan {

/// sRGB colour; every channel and the opacity lie in 0..1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    /// An opaque (or, with `opacity`, translucent) sRGB colour.
    static constexpr Color srgb(double r, double g, double b, double opacity = 1) { return {r, g, b, opacity}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }

    bool operator==(const Color&) const = default;
};

}  // namespace kestrovan
