/*
 * Checks the reduction of a colour bitmap to a small grey image in which each output pixel is the
 * area-weighted mean of the source it covers. Hand-worked cases pin down rounding, orientation and
 * partly covered pixels, and a slow double-precision average serves as the yardstick on noise.
 * Further tests cover cropped views, refused sizes and sums too large for 32 bits.
 */
#include "KestrovanLive/platform/image/GreyThumbnail.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using testing::grey;
using testing::paint;

// Straightforward area average in double precision, for comparison.
std::vector<double> reference(const Bitmap& image, int width, int height) {
    // Source pixels per output pixel along each side; below 1 when the thumbnail is larger than
    // the source, which the same overlap sums handle.
    const double sx = static_cast<double>(image.width()) / width;
    const double sy = static_cast<double>(image.height()) / height;
    std::vector<double> out(static_cast<std::size_t>(width) * height);
    for (int ty = 0; ty < height; ++ty) {
        for (int tx = 0; tx < width; ++tx) {
            double sum = 0;
            for (int y = 0; y < image.height(); ++y) {
                // Overlap of source row y, spanning y .. y + 1, with output row ty, spanning ty *
                // sy .. (ty + 1) * sy. A row that lies outside gives a negative difference, which
                // is clamped to 0 and skipped.
                const double wy = std::max(0.0, std::min(y + 1.0, (ty + 1) * sy) - std::max<double>(y, ty * sy));
                if (wy == 0) continue;
                for (int x = 0; x < image.width(); ++x) {
                    const double wx = std::max(0.0, std::min(x + 1.0, (tx + 1) * sx) - std::max<double>(x, tx * sx));
                    const Bgra p = image.pixel(x, y);
                    sum += wx * wy * (0.299 * p.r + 0.587 * p.g + 0.114 * p.b);
                }
            }
            // The overlaps of one output pixel add up to sx * sy, so this division turns the
            // weighted sum into a mean.
            out[static_cast<std::size_t>(ty) * width + tx] = sum / (sx * sy);
        }
    }
    return out;
}

TEST(GreyThumbnail, UniformImagesKeepTheirLevel) {
    struct Case {
        Bgra colour;
        std::uint8_t level;
    };
    // Levels are rounded to the nearest whole number after weighting, so green's 149.685 becomes
    // 150. The grey entries also show that the three colour weights add up to exactly one, as 255
    // must stay 255.
    const Case colours[] = {
        {grey(0), 0}, {grey(255), 255}, {grey(128), 128}, {grey(1), 1},
        {{0, 0, 255, 255}, 76},   // red: 76.2
        {{0, 255, 0, 255}, 150},  // green: 149.7
        {{255, 0, 0, 255}, 29},   // blue: 29.1
        {{200, 100, 50, 0}, 96},  // alpha is ignored: 14.95 + 58.7 + 22.8 = 96.45
    };
    const std::pair<int, int> sources[] = {{640, 480}, {1080, 1920}, {7, 5}, {1, 1}, {2, 2}, {3, 1}};
    // Every source is paired with every size here, so the weights must add up for shrinking,
    // enlarging and uneven ratios alike; a small loss in them would push a uniform level down by
    // one.
    const std::pair<int, int> thumbs[] = {{48, 48}, {64, 64}, {9, 8}, {1, 1}, {2, 1}};
    for (const auto& c : colours) {
        for (const auto& [sw, sh] : sources) {
            const auto image = Bitmap::filled(sw, sh, c.colour);
            ASSERT_TRUE(image);
            for (const auto& [tw, th] : thumbs) {
                const auto thumb = greyThumbnail(*image, tw, th);
                ASSERT_TRUE(thumb);
                ASSERT_EQ(thumb->width(), tw);
                ASSERT_EQ(thumb->height(), th);
                const auto levels = thumb->pixels();
                EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [&](std::uint8_t v) { return v == c.level; }))
                    << sw << "x" << sh << " -> " << tw << "x" << th << " expected " << int{c.level};
            }
        }
    }
}

TEST(GreyThumbnail, StretchesWithoutKeepingAspectRowZeroAtTheTop) {
    // Left half black: in a 64 x 64 thumbnail of a tall frame the left 32 columns are black
    // (an aspect-keeping draw would leave the split elsewhere or add borders).
    const Bitmap leftDark = paint(1080, 1920, [](int x, int) { return grey(x < 540 ? 0 : 255); });
    // Each output column covers 1080 / 64 = 16.875 source columns, and 32 * 16.875 is exactly 540.
    // The split therefore falls between columns 31 and 32 and no column mixes the two levels.
    const auto split = greyThumbnail(leftDark, 64, 64);
    ASSERT_TRUE(split);
    for (int y = 0; y < 64; y += 9) {
        for (int x = 0; x < 64; ++x) ASSERT_EQ(split->at(x, y), x < 32 ? 0 : 255) << x << "," << y;
    }
    // Top quarter white in a landscape frame: rows 0..11 of 48 are white, the rest black.
    const Bitmap topLight = paint(640, 480, [](int, int y) { return grey(y < 120 ? 255 : 0); });
    // Ten source rows go into each output row, so the 120 white ones fill rows 0 .. 11. A result
    // stored bottom-up would have its white rows at 36 .. 47.
    const auto top = greyThumbnail(topLight, 48, 48);
    ASSERT_TRUE(top);
    for (int y = 0; y < 48; ++y) EXPECT_EQ(top->at(20, y), y < 12 ? 255 : 0) << y;
}

TEST(GreyThumbnail, WeighsPartlyCoveredPixelsByArea) {
    struct Case {
        std::vector<std::uint8_t> source;  // one row of grey levels
        int width;
        std::vector<std::uint8_t> expected;
    };
    // In the second case each output pixel covers 2/3 of a source pixel, so the middle one spans
    // 0.67 .. 1.33, half black and half white. In the third, the first output pixel takes two
    // black pixels and half a white one: 127.5 / 2.5 = 51.
    const Case cases[] = {
        {{0, 255, 0}, 1, {85}},
        {{0, 255}, 3, {0, 128, 255}},  // the middle pixel straddles both: 127.5 rounds up
        {{0, 0, 255, 255, 255}, 2, {51, 255}},  // 2.5 source pixels each: (0+0+127.5)/2.5
        {{10, 20, 30, 40}, 4, {10, 20, 30, 40}},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.source.size());
        const Bitmap image = paint(n, 1, [&](int x, int) { return grey(c.source[static_cast<std::size_t>(x)]); });
        const auto thumb = greyThumbnail(image, c.width, 1);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(std::vector<std::uint8_t>(thumb->pixels().begin(), thumb->pixels().end()), c.expected);
    }
}

TEST(GreyThumbnail, MatchesAPlainAreaAverageOnNoise) {
    struct Case {
        int sw, sh, tw, th;
    };
    const Case cases[] = {{37, 23, 9, 8}, {101, 67, 48, 48}, {64, 64, 64, 64}, {5, 3, 48, 48}, {333, 2, 7, 5}, {2, 1, 3, 2},
                          {9000, 3, 7, 2}, {8193, 2, 1, 1},  // wider than the column chunks
                          {3, 2, 1, 66000}};                // row weights beyond 16 bits
    for (const auto& c : cases) {
        // The seed comes from the source size, so a failing case sees the same noise on the next
        // run.
        const Bitmap image = testing::noise(c.sw, c.sh, static_cast<unsigned>(c.sw * 31 + c.sh));
        const auto thumb = greyThumbnail(image, c.tw, c.th);
        ASSERT_TRUE(thumb);
        const auto expected = reference(image, c.tw, c.th);
        for (int y = 0; y < c.th; ++y) {
            for (int x = 0; x < c.tw; ++x) {
                // Rounding to a whole level accounts for up to 0.5 of the difference; the other
                // 0.01 is all that is left for imprecise weights.
                ASSERT_NEAR(thumb->at(x, y), expected[static_cast<std::size_t>(y) * c.tw + x], 0.51)
                    << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th << " at " << x << "," << y;
            }
        }
    }
}

TEST(GreyThumbnail, ReadsOnlyTheViewOfACroppedBitmap) {
    // The level 60 covers exactly the area of the view, so a single source pixel taken from beyond
    // its edges would bring in 250.
    const Bitmap frame = paint(30, 20, [](int x, int y) { return grey(x >= 5 && x < 25 && y >= 4 ? 60 : 250); });
    const auto view = frame.cropped(5, 4, 20, 16);
    ASSERT_TRUE(view);
    const auto thumb = greyThumbnail(*view, 9, 8);
    ASSERT_TRUE(thumb);
    for (const auto v : thumb->pixels()) EXPECT_EQ(v, 60);
}

TEST(GreyThumbnail, RefusesEmptyOrHugeThumbnails) {
    const auto image = Bitmap::filled(10, 10, grey(9));
    ASSERT_TRUE(image);
    // Zero and negative sides are refused, and so is a thumbnail of 2^14 * 2^13 = 2^27 pixels,
    // although each of its sides is positive.
    for (const auto& [w, h] : {std::pair{0, 48}, {48, 0}, {0, 0}, {-1, 5}, {1 << 14, 1 << 13}}) {
        EXPECT_FALSE(greyThumbnail(*image, w, h)) << w << "x" << h;
    }
}

TEST(GreyThumbnail, LargeSourcesDoNotOverflowTheSums) {
    // 255 x the pixel count no longer fits 32 bits: along one column, and over the whole area.
    for (const auto& [w, h] : {std::pair{1, 16'843'010}, {4100, 4200}}) {
        const auto white = Bitmap::filled(w, h, grey(255));
        ASSERT_TRUE(white);
        const auto thumb = greyThumbnail(*white, 1, 1);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->at(0, 0), 255) << w << "x" << h;
    }
}

}  // namespace
}  // namespace kestrovan
