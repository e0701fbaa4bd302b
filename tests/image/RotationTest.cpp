/*
 * Checks the clockwise quarter turn on a tiny picture whose pixels carry their own reading-order
 * number, so the expected result can be written out by hand. One test turns the whole picture, the
 * other a cropped view of it.
 */
#include "KestrovanLive/platform/image/Rotation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestrovan {
namespace {

// A 3 x 2 picture whose pixels are numbered 1..6 in reading order (in the red channel).
Bitmap numbered() {
    // Rows are addressed through the stride the bitmap supplies, which may exceed 3 * 4 bytes; the
    // + 2 picks red in BGRA order.
    auto image = Bitmap::create(3, 2, [](std::uint8_t* data, std::size_t stride) {
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) data[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4 + 2] =
                static_cast<std::uint8_t>(1 + y * 3 + x);
        return true;
    });
    EXPECT_TRUE(image);
    return *image;
}

std::vector<int> redInReadingOrder(const Bitmap& image) {
    std::vector<int> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) out.push_back(image.pixel(x, y).r);
    return out;
}

TEST(RotationTest, AQuarterTurnClockwiseTakesTheTopRowToTheRight) {
    //  1 2 3        4 1
    //  4 5 6   ->   5 2
    //               6 3
    const auto turned = rotateClockwise(numbered());
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 2);
    EXPECT_EQ(turned->height(), 3);
    // Pixel (x, y) moves to (height - 1 - y, x): the 1 at (0, 0) lands at (1, 0).
    EXPECT_EQ(redInReadingOrder(*turned), (std::vector<int>{4, 1, 5, 2, 6, 3}));
}

TEST(RotationTest, AViewWithALongerStrideTurnsOnlyItsOwnPixels) {
    // The right-hand 2 x 2 of the numbered picture: 2 3 / 5 6.
    const auto view = numbered().cropped(1, 0, 2, 2);
    ASSERT_TRUE(view);
    const auto turned = rotateClockwise(*view);
    ASSERT_TRUE(turned);
    EXPECT_EQ(redInReadingOrder(*turned), (std::vector<int>{5, 2, 6, 3}));
}

}  // namespace
}  // namespace kestrovan
