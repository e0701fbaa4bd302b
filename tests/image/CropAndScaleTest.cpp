/*
 * Checks the centred cut that gives a frame the target's aspect, and the scaling of that cut to
 * the target size. The cut is first tested alone as whole-pixel rectangles; those rectangles then
 * mark the coloured part of painted frames, so a grab that strays outside its cut picks up the
 * other colour. The remaining tests cover averaging, targets that cannot be made, and views whose
 * stride is wider than their rows.
 */
#include "KestrovanLive/platform/image/CropAndScale.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestrovan {
namespace {

TEST(CropAndScale, CutIsCentredOnTheTargetAspectAndRoundedOutwards) {
    struct Case {
        const char* what;
        int imageWidth, imageHeight, width, height;
        std::optional<PixelRect> cut;
    };
    // The side in excess is trimmed equally at both ends: 1080 wide at 3:4 needs 1080 * 4 / 3 =
    // 1440 rows, starting at (1920 - 1440) / 2 = 240. Fractional edges go down at the start and up
    // at the end, so 11.43 .. 468.57 becomes 11 .. 469, a height of 458.
    const Case cases[] = {
        {"portrait frame, narrower than 3:4", 1080, 1920, 480, 640, PixelRect{0, 240, 1080, 1440}},
        {"landscape frame, wider than 3:4", 1920, 1080, 480, 640, PixelRect{555, 0, 810, 1080}},
        {"same aspect", 540, 720, 480, 640, PixelRect{0, 0, 540, 720}},
        {"half-pixel origin", 1001, 1000, 480, 640, PixelRect{125, 0, 751, 1000}},          // 125.5 .. 875.5
        {"fractional width", 641, 481, 480, 640, PixelRect{140, 0, 361, 481}},               // 140.125 .. 500.875
        {"fractional height", 100, 301, 1, 1, PixelRect{0, 100, 100, 101}},                  // 100.5 .. 200.5
        {"odd target", 640, 480, 7, 5, PixelRect{0, 11, 640, 458}},                           // 11.43 .. 468.57
        {"one-pixel frame", 1, 1, 480, 640, PixelRect{0, 0, 1, 1}},
        {"zero width", 1080, 1920, 0, 640, std::nullopt},
        {"zero height", 1080, 1920, 480, 0, std::nullopt},
        {"both zero", 1080, 1920, 0, 0, std::nullopt},
        {"negative width", 1080, 1920, -480, 640, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aspectCrop(c.imageWidth, c.imageHeight, c.width, c.height), c.cut) << c.what;
    }
}

// Bands of colour outside the expected cut show whether the right part survived.
Bitmap banded(int width, int height, PixelRect keep) {
    // The kept area is half-open: its right and bottom edges are already outside and painted red,
    // so reading one pixel too far changes the green.
    return testing::paint(width, height, [&](int x, int y) {
        const bool inside = x >= keep.x && x < keep.x + keep.width && y >= keep.y && y < keep.y + keep.height;
        return inside ? Bgra{0, 200, 0, 255} : Bgra{0, 0, 255, 255};
    });
}

// Must return void because ASSERT_EQ leaves the function with a bare return. It stops only this
// helper at the first wrong pixel; the calling test carries on.
void expectUniform(const Bitmap& image, Bgra colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixel(x, y), colour) << x << "," << y;
        }
    }
}

TEST(CropAndScale, ScalesTheCutToTheTargetSize) {
    struct Case {
        const char* what;
        int imageWidth, imageHeight;
        PixelRect keep;
        int width, height;
    };
    // Each kept area is the outward-rounded cut, not the exact fractional one. For 100 x 100
    // enlarged to 3:4 the exact cut is 12.5 .. 87.5, hence columns 12 .. 87, 76 in all. The
    // comparison is exact, so neither rounding of the weights nor neighbours beyond the cut may
    // tint the result.
    const Case cases[] = {
        {"portrait selfie grab", 1080, 1920, {0, 240, 1080, 1440}, 480, 640},
        {"landscape frame", 1920, 1080, {555, 0, 810, 1080}, 480, 640},
        {"selfie size", 1080, 1920, {0, 240, 1080, 1440}, 540, 720},
        {"odd sizes", 641, 481, {140, 0, 361, 481}, 33, 44},
        {"enlarging", 100, 100, {12, 0, 76, 100}, 480, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bitmap out = cropAndScale(banded(c.imageWidth, c.imageHeight, c.keep), c.width, c.height);
        ASSERT_EQ(out.width(), c.width);
        ASSERT_EQ(out.height(), c.height);
        expectUniform(out, {0, 200, 0, 255});
    }
}

TEST(CropAndScale, AveragesWhenShrinking) {
    // Alternate black and white columns shrink to an even grey, not to a sampled column.
    const Bitmap stripes = testing::paint(600, 800, [](int x, int) { return testing::grey(x % 2 ? 255 : 0); });
    // Both sides halve exactly, so each output pixel covers one black and one white column, with a
    // mean of 127.5. The tolerance of 1 allows for rounding either way.
    const Bitmap out = cropAndScale(stripes, 300, 400);
    ASSERT_EQ(out.width(), 300);
    for (int x = 0; x < 300; x += 37) EXPECT_NEAR(out.pixel(x, 10).g, 128, 1) << x;
}

TEST(CropAndScale, WithoutATargetBitmapTheCutIsReturnedUnscaled) {
    // The green square is the centred 1:1 cut of this frame: (1920 - 1080) / 2 = 420 rows are
    // dropped above and below.
    const Bitmap frame = banded(1080, 1920, {0, 420, 1080, 1080});
    struct Case {
        const char* what;
        int width, height;
        int outWidth, outHeight;
    };
    const Case cases[] = {
        {"zero width: no cut either", 0, 640, 1080, 1920},
        {"zero height: no cut either", 480, 0, 1080, 1920},
        {"negative sides: cut at their ratio", -100, -100, 1080, 1080},
        {"too many pixels: square cut", 20000, 20000, 1080, 1080},
    };
    for (const auto& c : cases) {
        const Bitmap out = cropAndScale(frame, c.width, c.height);
        EXPECT_EQ(out.width(), c.outWidth) << c.what;
        EXPECT_EQ(out.height(), c.outHeight) << c.what;
        // A height of 1080 means the cut was taken. The frame's own corner is red, so green at (0,
        // 0) shows that the result starts at row 420 and not at the top.
        if (c.outHeight == 1080) {
            EXPECT_EQ(out.pixel(0, 0), (Bgra{0, 200, 0, 255})) << c.what;
        }
    }
}

TEST(CropAndScale, WorksOnACroppedViewWithAWideStride) {
    const Bitmap frame = testing::paint(50, 50, [](int x, int y) {
        return (x >= 10 && x < 40 && y >= 5 && y < 45) ? testing::grey(90) : testing::grey(250);
    });
    const auto view = frame.cropped(10, 5, 30, 40);
    ASSERT_TRUE(view);
    // 30 x 40 already has the 9:12 aspect, so the whole view is used. The 250 border around it
    // would raise the level if rows were stepped by the view's width instead of the frame's
    // stride.
    const Bitmap out = cropAndScale(*view, 9, 12);
    ASSERT_EQ(out.width(), 9);
    expectUniform(out, testing::grey(90));
}

}  // namespace
}  // namespace kestrovan
