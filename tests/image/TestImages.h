#pragma once
// Synthetic pictures for the image tests.

#include "KestrovanLive/platform/image/Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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

/// A resolution chart: a grey zone plate, cos(pi r^2 / (2 max(width, height))), whose rings
/// grow finer towards the corners, past the finest a shrunk copy can show.
inline Bitmap zonePlate(int width, int height) {
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const double scale = 3.14159265358979323846 / (2.0 * std::max(width, height));
    return paint(width, height, [&](int x, int y) {
        const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return grey(static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::cos(scale * r2))));
    });
}

/// A photograph-like frame: detail at every scale (octaves of smoothed noise, each half as
/// strong as the next coarser one, as in natural images), sharp-edged shapes and a little
/// sensor noise, in colour. The same for the same seed.
inline Bitmap photoLike(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Value noise on a coarse lattice, interpolated smoothly, per channel and octave.
    struct Octave {
        int cell;
        double amplitude;
        int columns;
        std::vector<double> lattice;  // 3 channels per lattice point
    };
    std::vector<Octave> octaves;
    double amplitude = 60.0;
    for (int cell = 256; cell >= 2; cell /= 2, amplitude /= 2.0) {
        Octave o{cell, amplitude, width / cell + 2, {}};
        o.lattice.resize(static_cast<std::size_t>(o.columns) * static_cast<std::size_t>(height / cell + 2) * 3);
        for (double& v : o.lattice) v = unit(rng) * 2.0 - 1.0;
        octaves.push_back(std::move(o));
    }
    struct Disc {
        double x, y, r;
        Bgra colour;
    };
    std::vector<Disc> discs;
    for (int i = 0; i < 16; ++i) {
        discs.push_back({unit(rng) * width, unit(rng) * height, 5.0 + unit(rng) * width / 8.0,
                         Bgra{static_cast<std::uint8_t>(rng() % 256), static_cast<std::uint8_t>(rng() % 256),
                              static_cast<std::uint8_t>(rng() % 256), 255}});
    }
    std::normal_distribution<double> sensor(0.0, 3.0);
    const auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
    return paint(width, height, [&](int x, int y) {
        double c[3] = {110.0, 120.0, 130.0};
        for (const Disc& d : discs) {
            if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) < d.r * d.r) {
                c[0] = d.colour.b;
                c[1] = d.colour.g;
                c[2] = d.colour.r;
            }
        }
        for (const Octave& o : octaves) {
            const int gx = x / o.cell;
            const int gy = y / o.cell;
            const double fx = smooth(static_cast<double>(x % o.cell) / o.cell);
            const double fy = smooth(static_cast<double>(y % o.cell) / o.cell);
            for (int ch = 0; ch < 3; ++ch) {
                const auto at = [&](int i, int j) {
                    return o.lattice[(static_cast<std::size_t>(j) * static_cast<std::size_t>(o.columns) +
                                      static_cast<std::size_t>(i)) * 3 + static_cast<std::size_t>(ch)];
                };
                const double top = at(gx, gy) + (at(gx + 1, gy) - at(gx, gy)) * fx;
                const double bottom = at(gx, gy + 1) + (at(gx + 1, gy + 1) - at(gx, gy + 1)) * fx;
                c[ch] += o.amplitude * (top + (bottom - top) * fy);
            }
        }
        const auto level = [&](double v) {
            return static_cast<std::uint8_t>(std::clamp(std::lround(v + sensor(rng)), 0L, 255L));
        };
        return Bgra{level(c[0]), level(c[1]), level(c[2]), 255};
    });
}

}  // namespace kestrovan::testing
