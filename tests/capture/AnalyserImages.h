#pragma once
// Synthetic frames for the analyser and camera tests.

#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/value/Base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrovan::analyser_testing {

/// A width x height opaque bitmap whose pixel (x, y) has grey level level(x, y).
template <class Level>
Bitmap paintGrey(int width, int height, Level&& level) {
    auto image = Bitmap::create(width, height, [&](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* px = data + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x, px += 4) {
                const auto v = static_cast<std::uint8_t>(level(x, y));
                px[0] = v;
                px[1] = v;
                px[2] = v;
                px[3] = 255;
            }
        }
        return true;
    });
    EXPECT_TRUE(image.has_value());
    return *image;
}

/// A uniform grey frame.
inline Bitmap uniform(int width, int height, int level) {
    return paintGrey(width, height, [level](int, int) { return level; });
}

/// A uniform grey frame whose rows carry `padding` extra bytes of white after the pixels,
/// and a view into the middle of a white frame: both must read as plain `level`.
inline Bitmap paddedUniform(int width, int height, int level, std::size_t padding) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4 + padding;
    std::vector<std::uint8_t> raw(stride * static_cast<std::size_t>(height), 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = raw.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(level);
        }
    }
    auto image = Bitmap::copyOf(width, height, raw, stride);
    EXPECT_TRUE(image.has_value());
    return *image;
}

inline Bitmap croppedUniform(int width, int height, int level) {
    const Bitmap whole = paintGrey(width + 10, height + 6, [&](int x, int y) {
        return x >= 5 && x < width + 5 && y >= 3 && y < height + 3 ? level : 255;
    });
    auto view = whole.cropped(5, 3, width, height);
    EXPECT_TRUE(view.has_value());
    return *view;
}

/// The frame as base64 JPEG at the given quality.
inline std::string jpegBase64(const Bitmap& image, double quality = 0.95) {
    const auto bytes = encodeJpeg(image, quality);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? base64Encode(*bytes) : std::string();
}

}  // namespace kestrovan::analyser_testing
