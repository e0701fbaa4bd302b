/*
 * Checks the mean brightness taken from the middle third of a frame in both directions. The frames
 * are painted so that the centre differs from its surroundings, which makes any pixel read from
 * outside the cut move the mean. Frames too small to have a centre third give -1 instead of a
 * level.
 */
#include "KestrovanLive/platform/image/FaceLuma.h"

#include "TestImages.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

using testing::grey;
using testing::paint;

// Pixels inside the centre third get `inside`, the rest `outside`.
Bitmap centred(int width, int height, Bgra inside, Bgra outside) {
    // Integer division leaves the spare pixels on the right and bottom: for 10 x 11 both thirds
    // are 3, covering 3 .. 5 and leaving 4 columns and 5 rows after it.
    const int cw = width / 3;
    const int ch = height / 3;
    return paint(width, height, [=](int x, int y) {
        return (x >= cw && x < 2 * cw && y >= ch && y < 2 * ch) ? inside : outside;
    });
}

TEST(FaceLuma, AveragesTheCentreThirdOnly) {
    struct Case {
        const char* what;
        int width, height;
        Bgra inside;
        float expected;
    };
    // Expected values are 0.299 r + 0.587 g + 0.114 b, with colours listed as b, g, r, a. The
    // transparent case gives 59.8 + 58.7 + 5.7 = 124.2, so alpha has no weight.
    const Case cases[] = {
        {"white centre", 9, 9, grey(255), 255.0f},
        {"grey centre of an odd frame", 10, 11, grey(100), 100.0f},  // cut 3 x 3 at (3, 3)
        {"red", 640, 480, {0, 0, 255, 255}, 76.245f},
        {"green", 640, 480, {0, 255, 0, 255}, 149.685f},
        {"blue", 640, 480, {255, 0, 0, 255}, 29.07f},
        {"transparent pixels count by colour", 30, 30, {50, 100, 200, 0}, 124.2f},
        {"smallest frame: one pixel", 3, 3, grey(77), 77.0f},
        {"tall frame", 1080, 1920, grey(180), 180.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(sampleFaceLuma(centred(c.width, c.height, c.inside, grey(0))), c.expected, 1e-3) << c.what;
    }
}

TEST(FaceLuma, MixedCentreGivesItsMean) {
    // Centre of 6 x 3 is the 2 x 1 cut at (2, 1): one black, one white pixel.
    const Bitmap image = paint(6, 3, [](int x, int) { return grey(x == 3 ? 255 : 0); });
    EXPECT_FLOAT_EQ(sampleFaceLuma(image), 127.5f);
}

TEST(FaceLuma, NoSampleBelowThreePixels) {
    // One side below 3 is enough, since its third is then 0 pixels. -1 cannot be confused with a
    // real level, which lies in 0 .. 255.
    for (const auto& [w, h] : {std::pair{2, 100}, {100, 2}, {1, 1}, {2, 2}}) {
        EXPECT_EQ(sampleFaceLuma(Bitmap::filled(w, h, grey(200)).value()), -1.0f) << w << "x" << h;
    }
}

TEST(FaceLuma, ReadsACroppedViewThroughItsStride) {
    const Bitmap frame = paint(40, 40, [](int x, int y) { return grey(x >= 10 && y >= 10 && x < 19 && y < 19 ? 30 : 220); });
    const auto view = frame.cropped(7, 7, 9, 9);  // centre cut (10..12, 10..12) of the frame
    ASSERT_TRUE(view);
    EXPECT_FLOAT_EQ(sampleFaceLuma(*view), 30.0f);
}

}  // namespace
}  // namespace kestrovan
