#include "KestrovanLive/platform/image/AreaShrink.h"

#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

cv::Mat matOf(const Bitmap& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.data()), image.stride());
}

struct Agreement {
    double psnr = 0;  // over all four channels
    int maxDiff = 0;  // largest difference of one channel
};

/// How closely `shrunk` matches OpenCV's INTER_AREA resize of `source`.
Agreement againstInterArea(const Bitmap& source, const Bitmap& shrunk) {
    cv::Mat reference;
    cv::resize(matOf(source), reference, cv::Size(shrunk.width(), shrunk.height()), 0.0, 0.0, cv::INTER_AREA);
    cv::Mat diff;
    cv::absdiff(matOf(shrunk), reference, diff);
    double maxDiff = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &maxDiff);
    return {cv::PSNR(matOf(shrunk), reference), static_cast<int>(maxDiff)};
}

struct Target {
    int width;
    int height;
};

// From the sources below: ratios met by grabs and echo frames (1.125, 1.5, 1.6875, 2, 3),
// odd ones whose sides leave partial SIMD blocks, strong shrinking (more than eight rows per
// output row), one axis untouched, and a single pixel.
const Target kTargets[] = {{480, 640}, {360, 480}, {240, 320}, {180, 240}, {479, 641},
                           {33, 44},   {50, 67},   {540, 300}, {1, 1}};

TEST(AreaShrink, MatchesInterAreaOnAResolutionChartAndAPhotographLikeFrame) {
    struct Source {
        const char* what;
        Bitmap image;
    };
    const Source sources[] = {
        {"zone plate 540x720", testing::zonePlate(540, 720)},
        {"photograph-like 540x720", testing::photoLike(540, 720, 7)},
        {"photograph-like 405x540", testing::photoLike(405, 540, 8)},
    };
    for (const Source& source : sources) {
        for (const Target& target : kTargets) {
            if (target.width > source.image.width() || target.height > source.image.height()) continue;
            SCOPED_TRACE(std::string(source.what) + " to " + std::to_string(target.width) + "x" +
                         std::to_string(target.height));
            const auto shrunk = areaShrink(source.image, target.width, target.height);
            ASSERT_TRUE(shrunk.has_value());
            ASSERT_EQ(shrunk->width(), target.width);
            ASSERT_EQ(shrunk->height(), target.height);
            const Agreement agreement = againstInterArea(source.image, *shrunk);
            EXPECT_GE(agreement.psnr, 38.0);
            EXPECT_LE(agreement.maxDiff, 1);
        }
    }
}

// How an output line covers the source lines of one axis: source line i spans [i n, (i + 1) n)
// and output line x spans [x N, (x + 1) N), so each overlap is a whole number.
struct Cover {
    int first = 0;                      // the first source line it overlaps
    std::vector<std::int64_t> overlap;  // with it and the lines after it
};

std::vector<Cover> coverage(int source, int target) {
    std::vector<Cover> covers;
    for (std::int64_t x = 0; x < target; ++x) {
        Cover cover;
        cover.first = static_cast<int>(x * source / target);
        for (std::int64_t i = cover.first; i < source && i * target < (x + 1) * source; ++i) {
            const std::int64_t lo = std::max(i * target, x * source);
            const std::int64_t hi = std::min((i + 1) * target, (x + 1) * source);
            cover.overlap.push_back(std::max<std::int64_t>(0, hi - lo));
        }
        covers.push_back(std::move(cover));
    }
    return covers;
}

// Every output channel against the exact mean of the area it covers, in rational arithmetic.
// When the coverage of both axes repeats within a few source lines (ratios such as 9/8, 3/2,
// 27/16, 9/4, 4/3) the rows are summed exactly and only the last division rounds; otherwise
// the fixed-point weights keep each channel within one level.
TEST(AreaShrink, StaysWithinRoundingOfTheExactMean) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
        double tolerance;
    };
    const Case cases[] = {
        {540, 720, 480, 640, 0.52},  // 9/8
        {540, 720, 360, 480, 0.52},  // 3/2
        {540, 720, 240, 320, 0.52},  // 9/4, as a portrait full-HD cut to the action size
        {540, 720, 405, 540, 0.52},  // 4/3
        {270, 360, 160, 213, 1.0},   // 27/16 across, 360/213 down: fixed point
        {270, 360, 160, 120, 0.52},  // 27/16 across, 3 down
        {541, 721, 479, 641, 1.0},   // no short period: fixed point
        {97, 83, 50, 67, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        const Bitmap source = testing::photoLike(c.sourceWidth, c.sourceHeight, 11);
        const auto shrunk = areaShrink(source, c.width, c.height);
        ASSERT_TRUE(shrunk.has_value());
        const auto across = coverage(c.sourceWidth, c.width);
        const auto down = coverage(c.sourceHeight, c.height);
        const double area = static_cast<double>(c.sourceWidth) * c.sourceHeight;
        double worst = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const Cover& rows = down[static_cast<std::size_t>(y)];
                const Cover& columns = across[static_cast<std::size_t>(x)];
                std::int64_t sum[4] = {};
                for (std::size_t j = 0; j < rows.overlap.size(); ++j) {
                    const std::uint8_t* row = source.row(rows.first + static_cast<int>(j));
                    for (std::size_t i = 0; i < columns.overlap.size(); ++i) {
                        const std::int64_t w = rows.overlap[j] * columns.overlap[i];
                        const std::uint8_t* px = row + 4 * (static_cast<std::size_t>(columns.first) + i);
                        for (int k = 0; k < 4; ++k) sum[k] += w * px[k];
                    }
                }
                const std::uint8_t* out = shrunk->row(y) + 4 * x;
                for (int k = 0; k < 4; ++k) {
                    worst = std::max(worst, std::abs(out[k] - static_cast<double>(sum[k]) / area));
                }
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// A real photograph from dlib's example faces (not one of its held-back test images), cut
// to a portrait camera frame's aspect.
TEST(AreaShrink, MatchesInterAreaOnAPhotograph) {
    const std::filesystem::path file = "/usr/share/doc/libdlib19.1/examples/faces/bald_guys.jpg";
    std::ifstream in(file, std::ios::binary);
    if (!in) GTEST_SKIP() << file << " is not installed";
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto photo = decodeJpeg(bytes);
    ASSERT_TRUE(photo.has_value());
    const auto rect = aspectCrop(photo->width(), photo->height(), 480, 640);
    const auto cut = photo->cropped(rect->x, rect->y, rect->width, rect->height);
    ASSERT_TRUE(cut.has_value());
    for (const Target& target : {Target{480, 640}, Target{360, 480}, Target{123, 164}}) {
        const auto shrunk = areaShrink(*cut, target.width, target.height);
        ASSERT_TRUE(shrunk.has_value());
        const Agreement agreement = againstInterArea(*cut, *shrunk);
        EXPECT_GE(agreement.psnr, 38.0) << target.width;
        EXPECT_LE(agreement.maxDiff, 1) << target.width;
    }
}

// Bars finer than the output can show must average out to grey, not come back as coarser
// false bars (point sampling gives full contrast, bilinear sampling about three quarters);
// bars the output can show keep their contrast.
TEST(AreaShrink, FineBarsTurnGreyAndCoarseBarsKeepTheirContrast) {
    // Top half: vertical bars, bottom half: horizontal ones; left: 1-pixel bars, right:
    // 16-pixel bars.
    const int width = 540;
    const int height = 720;
    const Bitmap chart = testing::paint(width, height, [&](int x, int y) {
        const int along = y < height / 2 ? x : y;
        const int period = x < width / 2 ? 2 : 32;
        return testing::grey(along % period < period / 2 ? 255 : 0);
    });
    const auto shrunk = areaShrink(chart, 240, 320);  // 2.25 in both directions
    ASSERT_TRUE(shrunk.has_value());
    struct Region {
        const char* what;
        int x0, y0, x1, y1;
        int minContrast, maxContrast;
    };
    const Region regions[] = {
        {"fine vertical bars", 10, 10, 110, 150, 0, 38},
        {"coarse vertical bars", 130, 10, 230, 150, 230, 255},
        {"fine horizontal bars", 10, 170, 110, 310, 0, 38},
        {"coarse horizontal bars", 130, 170, 230, 310, 230, 255},
    };
    for (const Region& r : regions) {
        int lo = 255;
        int hi = 0;
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x) {
                lo = std::min<int>(lo, shrunk->pixel(x, y).g);
                hi = std::max<int>(hi, shrunk->pixel(x, y).g);
            }
        }
        EXPECT_GE(hi - lo, r.minContrast) << r.what;
        EXPECT_LE(hi - lo, r.maxContrast) << r.what;
    }
}

TEST(AreaShrink, AUniformImageStaysExactlyUniform) {
    const Bgra colours[] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 200, 0, 255}, {13, 77, 254, 128}};
    for (const Bgra colour : colours) {
        const auto image = Bitmap::filled(541, 721, colour);
        ASSERT_TRUE(image.has_value());
        for (const Target& target : kTargets) {
            const auto shrunk = areaShrink(*image, target.width, target.height);
            ASSERT_TRUE(shrunk.has_value());
            for (int y = 0; y < shrunk->height(); y += 7) {
                for (int x = 0; x < shrunk->width(); x += 5) {
                    ASSERT_EQ(shrunk->pixel(x, y), colour) << target.width << "x" << target.height << " at " << x
                                                           << "," << y;
                }
            }
        }
    }
}

TEST(LinearResize, MatchesInterLinearAndKeepsUniformImagesUniform) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    };
    // Grab and clip enlargements from a VGA frame's cut, a tiny cut, odd sides, one axis only,
    // a one-pixel source.
    const Case cases[] = {{360, 480, 480, 640}, {360, 480, 540, 720}, {270, 480, 360, 640}, {76, 100, 480, 640},
                          {33, 44, 100, 101},   {50, 40, 50, 97},     {1, 1, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        const Bitmap source = testing::photoLike(c.sourceWidth, c.sourceHeight, 5);
        const auto enlarged = linearResize(source, c.width, c.height);
        ASSERT_TRUE(enlarged.has_value());
        ASSERT_EQ(enlarged->width(), c.width);
        ASSERT_EQ(enlarged->height(), c.height);
        cv::Mat reference;
        cv::resize(matOf(source), reference, cv::Size(c.width, c.height), 0.0, 0.0, cv::INTER_LINEAR);
        EXPECT_LE(cv::norm(matOf(*enlarged), reference, cv::NORM_INF), 1.0);

        const auto uniform = Bitmap::filled(c.sourceWidth, c.sourceHeight, Bgra{13, 77, 254, 128});
        ASSERT_TRUE(uniform.has_value());
        const auto flat = linearResize(*uniform, c.width, c.height);
        ASSERT_TRUE(flat.has_value());
        cv::Mat channels[4];
        cv::split(matOf(*flat), channels);
        EXPECT_EQ(cv::countNonZero(channels[0] != 13) + cv::countNonZero(channels[1] != 77) +
                      cv::countNonZero(channels[2] != 254) + cv::countNonZero(channels[3] != 128),
                  0);
    }
    EXPECT_FALSE(linearResize(testing::gradient(8, 8), 0, 4).has_value());
    EXPECT_FALSE(linearResize(testing::gradient(8, 8), 4, -1).has_value());
    EXPECT_FALSE(linearResize(testing::gradient(8, 8), 1 << 20, 1 << 20).has_value());
}

TEST(AreaShrink, RefusesSizesItCannotShrinkTo) {
    const Bitmap image = testing::gradient(64, 48);
    EXPECT_FALSE(areaShrink(image, 0, 10).has_value());
    EXPECT_FALSE(areaShrink(image, 10, -1).has_value());
    EXPECT_FALSE(areaShrink(image, 65, 10).has_value());
    EXPECT_FALSE(areaShrink(image, 10, 49).has_value());
    const auto same = areaShrink(image, 64, 48);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(againstInterArea(image, *same).maxDiff, 0);
}

// A cut of a larger frame (rows far apart, an offset origin) shrinks like a copy of it.
TEST(AreaShrink, ReadsACroppedViewThroughItsStride) {
    const Bitmap frame = testing::photoLike(400, 300, 3);
    const auto view = frame.cropped(37, 11, 301, 255);
    ASSERT_TRUE(view.has_value());
    const auto copy = Bitmap::copyOf(view->width(), view->height(),
                                     std::span(view->data(), view->stride() * (view->height() - 1) + 4 * 301),
                                     view->stride());
    ASSERT_TRUE(copy.has_value());
    const auto fromView = areaShrink(*view, 97, 83);
    const auto fromCopy = areaShrink(*copy, 97, 83);
    ASSERT_TRUE(fromView && fromCopy);
    EXPECT_EQ(cv::norm(matOf(*fromView), matOf(*fromCopy), cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace kestrovan
