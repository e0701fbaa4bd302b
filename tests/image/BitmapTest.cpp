/*
 * Checks the pixel container the other image tests build on: copying from raw rows, refusing bad
 * layouts, cropping and sharing. Source bytes are numbered or painted by position, so a wrong
 * stride or offset shows up as a wrong value. Factories and crops return an empty optional on
 * refusal, so each result is asserted before it is dereferenced.
 */
#include "KestrovanLive/platform/image/Bitmap.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kestrovan {
namespace {

TEST(Bitmap, CopiesRowsFromAPaddedStride) {
    // 3 x 2 pixels in rows of 15 bytes (3 bytes of padding); the last row needs no padding.
    std::vector<std::uint8_t> raw(15 + 12);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i);
    const auto image = Bitmap::copyOf(3, 2, raw, 15);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 3);
    EXPECT_EQ(image->height(), 2);
    EXPECT_EQ(image->pixel(0, 0), (Bgra{0, 1, 2, 3}));
    EXPECT_EQ(image->pixel(2, 0), (Bgra{8, 9, 10, 11}));
    EXPECT_EQ(image->pixel(0, 1), (Bgra{15, 16, 17, 18}));
    EXPECT_EQ(image->pixel(2, 1), (Bgra{23, 24, 25, 26}));
}

TEST(Bitmap, RefusesImpossibleLayouts) {
    const std::vector<std::uint8_t> raw(64);
    struct Case {
        const char* what;
        int width;
        int height;
        std::size_t stride;
        std::size_t bytes;
    };
    // The least buffer is (height - 1) * stride + width * 4 bytes, so 4 x 4 at stride 16 needs 64
    // and 63 is refused. With a stride of SIZE_MAX / 2, 2 * stride + 16 wraps to 14 in 64 bits,
    // which an unchecked sum would accept.
    const Case cases[] = {
        {"zero width", 0, 2, 16, 64},
        {"zero height", 4, 0, 16, 64},
        {"negative side", -1, 2, 16, 64},
        {"stride below a row", 4, 2, 15, 64},
        {"buffer one byte short", 4, 4, 16, 63},
        {"stride overflows", 4, 3, SIZE_MAX / 2, 64},
        {"too many pixels", 1 << 14, (1 << 12) + 1, 1 << 16, 64},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Bitmap::copyOf(c.width, c.height, std::span(raw).first(c.bytes), c.stride)) << c.what;
    }
    EXPECT_FALSE(Bitmap::filled(0, 5, {}));
    EXPECT_FALSE(Bitmap::create(2, 2, [](std::uint8_t*, std::size_t) { return false; }));
}

TEST(Bitmap, CropSharesPixelsAndChecksBounds) {
    const Bitmap image = testing::paint(5, 4, [](int x, int y) { return testing::grey(static_cast<std::uint8_t>(10 * y + x)); });
    const auto piece = image.cropped(1, 2, 3, 2);
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->width(), 3);
    EXPECT_EQ(piece->height(), 2);
    EXPECT_EQ(piece->stride(), image.stride());
    EXPECT_EQ(piece->data(), image.row(2) + 4);
    // Piece pixel (2, 1) is image pixel (1 + 2, 2 + 1) = (3, 3), painted 10 * 3 + 3 = 33.
    EXPECT_EQ(piece->pixel(2, 1), testing::grey(33));

    EXPECT_TRUE(image.cropped(0, 0, 5, 4));
    EXPECT_FALSE(image.cropped(3, 0, 3, 1));   // one column too wide
    EXPECT_FALSE(image.cropped(0, 4, 1, 1));   // below the last row
    EXPECT_FALSE(image.cropped(-1, 0, 1, 1));
    EXPECT_FALSE(image.cropped(0, 0, 0, 1));
}

TEST(Bitmap, CopiesShareOnePixelBufferAcrossThreads) {
    std::optional<Bitmap> latest = Bitmap::filled(64, 48, {1, 2, 3, 255});
    ASSERT_TRUE(latest);
    const Bitmap reader = *latest;
    EXPECT_EQ(reader.data(), latest->data());
    latest.reset();  // the writer drops its reference; the reader's stays valid
    std::vector<std::thread> threads;
    std::vector<int> sums(4);
    for (std::size_t t = 0; t < sums.size(); ++t) {
        // t is captured by value because the loop changes it while threads run; each thread writes
        // its own element of sums, so no lock is needed. Byte 2 of a row is the first pixel's red,
        // 3.
        threads.emplace_back([&, t] {
            for (int y = 0; y < reader.height(); ++y) sums[t] += reader.row(y)[2];
        });
    }
    for (auto& thread : threads) thread.join();
    for (int sum : sums) EXPECT_EQ(sum, 3 * 48);
}

}  // namespace
}  // namespace kestrovan
