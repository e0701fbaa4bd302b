/*
 * Tests JPEG encoding, header reading and full or reduced decoding, mostly by encoding a synthetic
 * picture and decoding it again. Since the format is lossy, pixels are compared within tolerances,
 * while sizes must match exactly. Damaged streams are made from one good stream by cutting it,
 * overwriting bytes or patching the size in its frame header, and the decoders must return no
 * image for them. The encode helper records a test failure and hands back empty bytes if encoding
 * fails.
 */
#include "KestrovanLive/platform/image/Jpeg.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(const Bitmap& image, double quality) {
    auto bytes = encodeJpeg(image, quality);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : Bytes{};
}

// Offset of the baseline frame header's height field (width follows it).
std::size_t frameSizeOffset(const Bytes& jpeg) {
    // The marker takes two bytes, the segment length two and the sample precision one, so height
    // starts at i + 5. The bound keeps the last size byte, i + 8, inside the stream.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i + 5;
    }
    // ASSERT macros need a void function, so this helper records the failure and still returns a
    // value.
    ADD_FAILURE() << "no SOF0 marker";
    return 0;
}

// Takes the stream by value, so the caller's good copy stays intact. Both fields are big-endian: a
// width of 4000 is written as 0x0F, 0xA0. The compressed data is left as it was and no longer fits
// the header.
Bytes withFrameSize(Bytes jpeg, int width, int height) {
    const std::size_t at = frameSizeOffset(jpeg);
    jpeg[at] = static_cast<std::uint8_t>(height >> 8);
    jpeg[at + 1] = static_cast<std::uint8_t>(height & 0xFF);
    jpeg[at + 2] = static_cast<std::uint8_t>(width >> 8);
    jpeg[at + 3] = static_cast<std::uint8_t>(width & 0xFF);
    return jpeg;
}

TEST(Jpeg, RoundTripKeepsSizeAndSmoothContent) {
    const Bitmap image = testing::gradient(97, 61);  // odd sides exercise partial MCUs
    const Bytes jpeg = encode(image, 0.9);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(readJpegInfo(jpeg), (JpegInfo{97, 61}));

    const auto decoded = decodeJpeg(jpeg);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width(), 97);
    ASSERT_EQ(decoded->height(), 61);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < 61; ++y) {
        for (int x = 0; x < 97; ++x) {
            const Bgra a = image.pixel(x, y);
            const Bgra b = decoded->pixel(x, y);
            // The channels are promoted to int before subtracting, so a negative difference does
            // not wrap.
            for (const int d : {a.b - b.b, a.g - b.g, a.r - b.r}) {
                total += std::abs(d);
                worst = std::max(worst, std::abs(d));
            }
            // JPEG stores no alpha, so the decoder has to fill it in as opaque.
            EXPECT_EQ(b.a, 255);
        }
    }
    // The mean is taken over 97 * 61 * 3 = 17751 channel values; the worst case is bounded apart,
    // as a few bad pixels would vanish in the mean.
    EXPECT_LT(total / (97 * 61 * 3), 2.0);
    EXPECT_LE(worst, 16);
}

TEST(Jpeg, EncodesCroppedViewsWithTheirStride) {
    const Bitmap frame = testing::paint(40, 30, [](int x, int) { return x < 20 ? testing::grey(0) : testing::grey(255); });
    // The view begins at the first white column and covers columns 20 to 36. An encoder that took
    // its rows as packed would run into the black half and fail the brightness check.
    const auto right = frame.cropped(20, 5, 17, 9);
    ASSERT_TRUE(right);
    const auto decoded = decodeJpeg(encode(*right, 0.9));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 17);
    EXPECT_EQ(decoded->height(), 9);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 17; ++x) EXPECT_GE(decoded->pixel(x, y).g, 245) << x << "," << y;
    }
}

TEST(Jpeg, QualityMapsOntoLibjpegScale) {
    // 0.004 would round to level 0, but the lowest level is 1; values outside 0 to 1 are clamped
    // to the ends.
    const std::pair<double, int> cases[] = {
        {0.0, 1}, {0.004, 1}, {0.006, 1}, {0.6, 60}, {0.7, 70}, {0.85, 85}, {1.0, 100}, {-3.0, 1}, {7.0, 100},
    };
    for (const auto& [quality, level] : cases) EXPECT_EQ(jpegQualityFor(quality), level) << quality;
    // NaN cannot be clamped into the range, so it gives no level, and the encoder must refuse it
    // too.
    EXPECT_FALSE(jpegQualityFor(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(encodeJpeg(testing::gradient(8, 8), std::numeric_limits<double>::quiet_NaN()));
}

TEST(Jpeg, HigherQualityGivesLargerFiles) {
    // Noise has fine detail for each quality step to discard, so the sizes differ clearly.
    const Bitmap image = testing::noise(120, 90, 7);
    EXPECT_LT(encode(image, 0.2).size(), encode(image, 0.6).size());
    EXPECT_LT(encode(image, 0.6).size(), encode(image, 1.0).size());
}

TEST(Jpeg, PicksSmallestScaleStillCoveringTheRequest) {
    struct Case {
        JpegInfo source;
        int minWidth;
        int minHeight;
        JpegScale expected;
    };
    // Both sides must reach their minimum, and scaled sides round up: 30 / 4 = 7.5 becomes 8,
    // which just meets the request for 8 rows. With no minimum the smallest scale wins.
    const Case cases[] = {
        {{1080, 1920}, 64, 64, {1, 8}},   // 135 x 240
        {{640, 480}, 48, 48, {1, 8}},     // 80 x 60
        {{100, 100}, 48, 48, {1, 2}},     // 3/8 gives 38
        {{40, 30}, 9, 8, {1, 4}},         // 10 x 8; 1/8 gives 5 x 4
        {{7, 5}, 9, 8, {1, 1}},           // smaller than asked: full size, never enlarged
        {{400, 300}, 0, 0, {1, 8}},
        {{400, 300}, 400, 1, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jpegScaleAtLeast(c.source, c.minWidth, c.minHeight), c.expected)
            << c.source.width << "x" << c.source.height << " >= " << c.minWidth << "x" << c.minHeight;
    }
}

TEST(Jpeg, DecodesAtReducedScale) {
    const Bytes jpeg = encode(Bitmap::filled(400, 300, {40, 120, 200, 255}).value(), 0.9);
    struct Case {
        JpegScale scale;
        int width;
        int height;
    };
    // 300 * 3 / 8 = 112.5 gives 113 rows and 300 / 8 = 37.5 gives 38. 2/4 shows that a fraction
    // need not be in lowest terms.
    for (const Case c : {Case{{1, 2}, 200, 150}, Case{{3, 8}, 150, 113}, Case{{1, 8}, 50, 38}, Case{{2, 4}, 200, 150}}) {
        const auto image = decodeJpegScaled(jpeg, c.scale);
        ASSERT_TRUE(image) << c.scale.num << "/" << c.scale.denom;
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        const Bgra centre = image->pixel(c.width / 2, c.height / 2);
        EXPECT_NEAR(centre.b, 40, 4);
        EXPECT_NEAR(centre.g, 120, 4);
        EXPECT_NEAR(centre.r, 200, 4);
    }
    // An unsupported fraction, a zero numerator and a zero denominator all give no image.
    EXPECT_FALSE(decodeJpegScaled(jpeg, {1, 3}));
    EXPECT_FALSE(decodeJpegScaled(jpeg, {0, 8}));
    EXPECT_FALSE(decodeJpegScaled(jpeg, {1, 0}));

    const auto thumb = decodeJpegAtLeast(jpeg, 48, 48);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 100);  // 1/4: 1/8 would give 38 rows
    EXPECT_EQ(thumb->height(), 75);
}

TEST(Jpeg, BadBytesGiveNoImage) {
    const Bytes good = encode(testing::gradient(64, 48), 0.8);
    std::mt19937 rng(3);
    Bytes random(1000);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    // With a valid start marker in front, the noise gets past a check of the first two bytes and
    // reaches the marker parsing.
    Bytes noiseAfterSoi = random;
    noiseAfterSoi[0] = 0xFF;
    noiseAfterSoi[1] = 0xD8;
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 8, 0, 0, 0, 8, 8, 6, 0, 0, 0};
    // Copies the first n bytes; n must not exceed the size of the good stream.
    const auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
    Bytes corrupt = good;
    for (std::size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) corrupt[i] = 0xFF;  // markers inside entropy data

    // The cuts run from almost nothing left to only the two-byte end marker gone: an incomplete
    // picture counts as no picture. The patched sizes include 65535, the largest the 16-bit fields
    // can hold.
    const std::pair<std::string, Bytes> cases[] = {
        {"empty", {}},
        {"random", random},
        {"SOI then noise", noiseAfterSoi},
        {"PNG header", png},
        {"cut after SOI", cut(2)},
        {"cut inside headers", cut(100)},
        {"cut after a third", cut(good.size() / 3)},
        {"cut in the middle", cut(good.size() / 2)},
        {"missing EOI", cut(good.size() - 2)},
        {"corrupt entropy data", corrupt},
        {"zero height", withFrameSize(good, 64, 0)},
        {"zero width", withFrameSize(good, 0, 48)},
        {"absurd size", withFrameSize(good, 65535, 65535)},
        {"size larger than the data", withFrameSize(good, 4000, 3000)},
    };
    for (const auto& [what, bytes] : cases) {
        EXPECT_FALSE(decodeJpeg(bytes)) << what;
        EXPECT_FALSE(decodeJpegScaled(bytes, {1, 8})) << what;
        EXPECT_FALSE(decodeJpegAtLeast(bytes, 9, 8)) << what;
    }
    EXPECT_FALSE(readJpegInfo(Bytes{}));
    EXPECT_FALSE(readJpegInfo(png));
    EXPECT_FALSE(readJpegInfo(withFrameSize(good, 64, 0)));
    // A sound stream over the caller's pixel bound is refused before any pixel is decoded.
    EXPECT_FALSE(decodeJpeg(good, 64 * 48 - 1));
    // The bound is inclusive: 64 * 48 = 3072 pixels pass with a bound of 3072 and fail with 3071.
    EXPECT_TRUE(decodeJpeg(good, 64 * 48));
    EXPECT_TRUE(decodeJpeg(Bytes(good.begin(), good.end())));
}

TEST(Jpeg, TrailingBytesAfterTheImageAreIgnored) {
    Bytes jpeg = encode(testing::gradient(32, 16), 0.8);
    // These bytes come after the end marker, so the image itself is complete, unlike in the cut
    // streams above.
    jpeg.insert(jpeg.end(), {0x00, 0x11, 0x22});
    const auto image = decodeJpeg(jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 32);
}

}  // namespace
}  // namespace kestrovan
