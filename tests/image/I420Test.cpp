/*
 * Checks the BGRA to I420 conversion against a plain integer version of the BT.601 formulas.
 * Picture runs convertToI420 into three packed planes, so a test finds a sample by simple index
 * arithmetic. One test recomputes the luma and chroma of random pictures whose sizes leave
 * different tails. The other compares flat colours with fixed numbers, which would catch a mistake
 * shared by the converter and the recomputation.
 */
#include "KestrovanLive/platform/image/I420.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, u, v;

    explicit Picture(const Bitmap& image) : width(image.width()), height(image.height()) {
        y.assign(static_cast<std::size_t>(width) * height, 0);
        // Chroma sides round up so that an odd last column or row still gets a sample: 97 x 33
        // pixels need 49 x 17 samples per plane.
        u.assign(static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2), 0);
        v.assign(u.size(), 0);
        // Each stride equals its plane's width; the tests index with y * width + x and would read
        // wrong samples if the rows were padded.
        convertToI420(image, {y.data(), static_cast<std::size_t>(width), u.data(),
                              static_cast<std::size_t>((width + 1) / 2), v.data(),
                              static_cast<std::size_t>((width + 1) / 2)});
    }
};

// Rounds towards minus infinity, where C++ division rounds towards zero. Pure red has a U
// numerator of -38 * 1020 + 512 = -38248; over 1024 that must give -38, so U = 90, while plain
// division would give -37 and 91. b must be positive.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int clampByte(int value) { return std::clamp(value, 0, 255); }

// The BT.601 formulas of the header, pixel by pixel.
TEST(I420, EveryPixelFollowsTheFormulas) {
    // Widths and heights that leave every kind of tail: wide blocks, narrow blocks, single
    // pixels, odd last columns and rows.
    for (const auto& [width, height] : {std::pair{360, 480}, std::pair{97, 33}, std::pair{31, 7}, std::pair{1, 1},
                                        std::pair{2, 3}, std::pair{65, 2}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Bitmap image = testing::noise(width, height, static_cast<unsigned>(width * 31 + height));
        const Picture picture(image);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Bgra p = image.pixel(x, y);
                const int expected = clampByte(floorDiv(66 * p.r + 129 * p.g + 25 * p.b + 128, 256) + 16);
                ASSERT_EQ(picture.y[static_cast<std::size_t>(y * width + x)], expected) << x << "," << y;
            }
        }
        const int cw = (width + 1) / 2;
        for (int cy = 0; cy < (height + 1) / 2; ++cy) {
            for (int cx = 0; cx < cw; ++cx) {
                int b = 0, g = 0, r = 0;
                for (const int dy : {0, 1}) {
                    for (const int dx : {0, 1}) {
                        // At an odd side the last column or row is read twice, so each sum still
                        // has four terms: for width 97, cx = 48 takes column 96 both times.
                        const Bgra p = image.pixel(std::min(2 * cx + dx, width - 1), std::min(2 * cy + dy, height - 1));
                        b += p.b;
                        g += p.g;
                        r += p.r;
                    }
                }
                const auto at = static_cast<std::size_t>(cy * cw + cx);
                // The sums hold four pixels, so the divisor is 4 * 256 and the rounding term half
                // of that.
                ASSERT_EQ(picture.u[at], clampByte(floorDiv(-38 * r - 74 * g + 112 * b + 512, 1024) + 128)) << cx << "," << cy;
                ASSERT_EQ(picture.v[at], clampByte(floorDiv(112 * r - 94 * g - 18 * b + 512, 1024) + 128)) << cx << "," << cy;
            }
        }
    }
}

TEST(I420, KnownColours) {
    struct Case {
        Bgra colour;
        int y, u, v;
    };
    // Colours are in b, g, r, a order. The grey has alpha 0 to show that alpha plays no part: (220
    // * 128 + 128) / 256 = 110, plus 16 is 126.
    const Case cases[] = {
        {{0, 0, 0, 255}, 16, 128, 128},       {{255, 255, 255, 255}, 235, 128, 128},
        {{0, 0, 255, 255}, 82, 90, 240},      {{0, 255, 0, 255}, 144, 54, 34},
        {{255, 0, 0, 255}, 41, 240, 110},     {{128, 128, 128, 0}, 126, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colour.r) + "," + std::to_string(c.colour.g) + "," + std::to_string(c.colour.b));
        // A row wide enough for the vector paths and a tail: every path meets the extremes.
        const Picture picture(*Bitmap::filled(40, 4, c.colour));
        for (int x = 0; x < 40; ++x) EXPECT_EQ(picture.y[static_cast<std::size_t>(x)], c.y) << x;
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(picture.u[static_cast<std::size_t>(x)], c.u) << x;
            EXPECT_EQ(picture.v[static_cast<std::size_t>(x)], c.v) << x;
        }
    }
}

}  // namespace
}  // namespace kestrovan
