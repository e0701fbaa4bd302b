#pragma once
// Synthetic pictures for the image tests.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace kestrovan::testing {

/// A width x height bitmap whose pixel (x, y) is colour(x, y).
template <class Colour>
Bitmap paint(int width, int height, Colour&& colour) {
    auto image = Bitmap::create(width, height, [&](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* px = data + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x, px += 4) {
                const Bgra c = colour(x, y);
                px[0] = c.b;
                px[1] = c.g;
                px[2] = c.r;
                px[3] = c.a;
            }
        }
        return true;
    });
    EXPECT_TRUE(image.has_value());
    return *image;
}

inline Bgra grey(std::uint8_t level) { return {level, level, level, 255}; }

/// Uniformly random opaque pixels, the same for the same seed.
inline Bitmap noise(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(0, 255);
    return paint(width, height, [&](int, int) {
        return Bgra{static_cast<std::uint8_t>(level(rng)), static_cast<std::uint8_t>(level(rng)),
                    static_cast<std::uint8_t>(level(rng)), 255};
    });
}

/// A smooth colour gradient, the kind of content JPEG keeps well.
inline Bitmap gradient(int width, int height) {
    return paint(width, height, [&](int x, int y) {
        return Bgra{static_cast<std::uint8_t>(255 * x / (width - 1 > 0 ? width - 1 : 1)),
                    static_cast<std::uint8_t>(255 * y / (height - 1 > 0 ? height - 1 : 1)),
                    static_cast<std::uint8_t>(128 + 64 * (x + y) / (width + height)), 255};
    });
}

}  // namespace kestrovan::testing
