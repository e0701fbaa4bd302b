#pragma once
// Camera-like frames for the benchmarks: smooth shading with a little sensor noise, so that
// JPEG sizes are realistic and the analysers' cues do real work.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace bench {

inline kestrovan::Bitmap cameraFrame(int width, int height, unsigned seed = 42) {
    std::mt19937 rng(seed);
    auto image = kestrovan::Bitmap::create(width, height, [&](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* px = data + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x, px += 4) {
                const int noise = static_cast<int>(rng() % 9) - 4;
                px[0] = static_cast<std::uint8_t>(std::clamp(60 + 120 * x / width + noise, 0, 255));
                px[1] = static_cast<std::uint8_t>(std::clamp(80 + 100 * y / height + noise, 0, 255));
                px[2] = static_cast<std::uint8_t>(std::clamp(140 + 60 * (x + y) / (width + height) + noise, 0, 255));
                px[3] = 255;
            }
        }
        return true;
    });
    if (!image) std::abort();
    return *image;
}

}  // namespace bench
