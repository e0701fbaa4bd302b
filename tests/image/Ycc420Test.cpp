#include "KestrovanLive/platform/image/Ycc420.h"

#include "KestrovanLive/platform/image/AreaShrink.h"
#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan {
namespace {

// The planes as one byte string: luma rows, then blue, then red.
std::vector<std::uint8_t> bytesOf(const Ycc420Image& planes) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < planes.height(); ++y) out.insert(out.end(), planes.luma(y), planes.luma(y) + planes.width());
    for (int y = 0; y < planes.height() / 2; ++y) out.insert(out.end(), planes.blue(y), planes.blue(y) + planes.width() / 2);
    for (int y = 0; y < planes.height() / 2; ++y) out.insert(out.end(), planes.red(y), planes.red(y) + planes.width() / 2);
    return out;
}

// The planes libjpeg-turbo's encoder makes from the bitmap, in the same layout.
std::vector<std::uint8_t> libjpegPlanes(const Bitmap& image) {
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    const int w = image.width();
    const int h = image.height();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3 / 2);
    unsigned char* planes[3] = {out.data(), out.data() + w * h, out.data() + w * h + w * h / 4};
    int strides[3] = {w, w / 2, w / 2};
    EXPECT_EQ(tjEncodeYUVPlanes(handle.get(), image.data(), w, static_cast<int>(image.stride()), h, TJPF_BGRA, planes,
                                strides, TJSAMP_420, 0),
              0);
    return out;
}

TEST(Ycc420Test, ConversionIsTheJpegEncodersOwn) {
    // Every row length up to a few vector widths (the tail of a row takes the plain route),
    // random colours, and a view into a wider picture so that the rows are not packed.
    for (int width = 2; width <= 50; width += 2) {
        const Bitmap image = testing::noise(width, 6, static_cast<unsigned>(width));
        const auto planes = toYcc420(image);
        ASSERT_TRUE(planes.has_value()) << width;
        EXPECT_EQ(bytesOf(*planes), libjpegPlanes(image)) << "width " << width;
    }
    const Bitmap wide = testing::noise(97, 41, 7);
    const Bitmap view = *wide.cropped(3, 1, 66, 38);
    EXPECT_EQ(bytesOf(*toYcc420(view)), libjpegPlanes(view));
    // The extremes of every channel.
    const Bitmap extremes = testing::paint(32, 4, [](int x, int y) {
        const auto level = [&](int bit) { return static_cast<std::uint8_t>(((x + y) >> bit & 1) * 255); };
        return Bgra{level(0), level(1), level(2), 255};
    });
    EXPECT_EQ(bytesOf(*toYcc420(extremes)), libjpegPlanes(extremes));
}

TEST(Ycc420Test, OddSidesHaveNoPlanes) {
    EXPECT_FALSE(Ycc420Image::create(3, 2).has_value());
    EXPECT_FALSE(Ycc420Image::create(2, 5).has_value());
    EXPECT_FALSE(Ycc420Image::create(0, 0).has_value());
    EXPECT_FALSE(toYcc420(testing::noise(5, 4, 1)).has_value());
    EXPECT_FALSE(AreaShrinker::create(testing::noise(64, 64, 1), 66, 30).has_value());
}

TEST(Ycc420Test, EncodingPlanesGivesTheBitmapsJpeg) {
    // 540 and 90 are not whole 16-pixel blocks: the encoder pads those the same way.
    for (const auto& [width, height] : {std::pair{48, 32}, std::pair{90, 54}, std::pair{2, 2}, std::pair{40, 18},
                                        std::pair{34, 46}, std::pair{540, 720}}) {
        const Bitmap image = testing::photoLike(width, height, static_cast<unsigned>(width));
        // Both DCT routes the quality picks (fast below 96, exact from there on).
        for (const double quality : {0.0, 0.7, 0.85, 0.95, 0.96, 1.0}) {
            EXPECT_EQ(encodeJpeg(*toYcc420(image), quality), encodeJpeg(image, quality)) << width << " " << quality;
        }
    }
    EXPECT_FALSE(encodeJpeg(*toYcc420(testing::gradient(8, 8)), std::numeric_limits<double>::quiet_NaN()));
}

TEST(Ycc420Test, AreaShrinkerRowsInPiecesMatchScalingThenConverting) {
    // Pieces of 16 rows (the last one shorter) made last to first: any order gives the same.
    const Bitmap large = testing::noise(1080, 1440, 3);
    const Bitmap small = testing::noise(360, 480, 4);
    struct Case {
        const Bitmap& source;
        int width, height;
        Resampling rule;
    };
    const Case cases[] = {{large, 480, 640, Resampling::area},  {large, 540, 638, Resampling::area},
                          {large, 1078, 1438, Resampling::area}, {large, 2, 2, Resampling::area},
                          {small, 480, 640, Resampling::linear}, {small, 540, 720, Resampling::linear}};
    for (const Case& c : cases) {
        const auto scaler = AreaShrinker::create(c.source, c.width, c.height, c.rule);
        auto planes = Ycc420Image::create(c.width, c.height);
        ASSERT_TRUE(scaler.has_value() && planes.has_value()) << c.width;
        for (int first = (c.height - 1) / 16 * 16; first >= 0; first -= 16) {
            ASSERT_TRUE(scaler->shrinkRows(first, std::min(first + 16, c.height), *planes));
        }
        const auto whole = c.rule == Resampling::area ? areaShrink(c.source, c.width, c.height)
                                                      : linearResize(c.source, c.width, c.height);
        EXPECT_EQ(bytesOf(*planes), bytesOf(*toYcc420(*whole))) << c.width << "x" << c.height;
    }
}

TEST(Ycc420Test, CropAndScaleJpegIsTheScaledBitmapsJpeg) {
    struct Case {
        int cameraWidth, cameraHeight, width, height;
        double quality;
    };
    // Every camera size to both proof sizes, through each scaling route: area shrink, exact
    // halving and thirding, no scaling, enlarging, and odd output sides (the bitmap route).
    const Case cases[] = {
        {1080, 1920, 480, 640, 0.7}, {1080, 1920, 540, 720, 0.85}, {1920, 1080, 480, 640, 0.7},
        {1920, 1080, 540, 720, 0.85}, {720, 1280, 480, 640, 0.7},  {720, 1280, 540, 720, 0.85},
        {1280, 720, 480, 640, 0.7},  {1280, 720, 540, 720, 0.85}, {1083, 1925, 480, 640, 0.7},
        {1080, 1920, 360, 480, 0.7}, {540, 720, 540, 720, 0.85},  {640, 480, 540, 720, 0.85},
        {640, 480, 480, 640, 0.7},   {1080, 1920, 481, 641, 0.7}, {1080, 1920, 480, 639, 0.7},
    };
    std::map<std::pair<int, int>, Bitmap> cameras;
    for (const Case& c : cases) {
        const auto size = std::pair{c.cameraWidth, c.cameraHeight};
        if (!cameras.contains(size)) cameras.emplace(size, testing::noise(c.cameraWidth, c.cameraHeight, 11));
        const Bitmap& camera = cameras.at(size);
        const auto expected = encodeJpeg(cropAndScale(camera, c.width, c.height), c.quality);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(cropAndScaleJpeg(camera, c.width, c.height, c.quality), expected)
            << c.cameraWidth << "x" << c.cameraHeight << " to " << c.width << "x" << c.height;
    }
    EXPECT_FALSE(cropAndScaleJpeg(testing::gradient(64, 64), 32, 32, std::nan("")).has_value());
}

}  // namespace
}  // namespace kestrovan
