/*
 * Checks how a camera frame is judged for lighting: it is shrunk to a 48 x 48 grey thumbnail,
 * split by an ellipse into face and background, and reduced to two mean levels and a share of
 * glaring background pixels. An ordered list of rules turns these three numbers into a verdict,
 * which has text keys for the user. The rules are tested first on plain numbers, then through
 * painted frames, where the expected means follow from the pixels. A level of -1 stands for a part
 * that has no pixels.
 */
#include "KestrovanLive/capture/LightingAnalyzer.h"

#include "KestrovanLive/shared/Localization.h"

#include "AnalyserImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrovan {
namespace {

using analyser_testing::paintGrey;
using analyser_testing::uniform;
using Verdict = LightingAnalyzer::Verdict;

constexpr float kCx = 0.5f;
constexpr float kCy = 0.46f;

TEST(LightingVerdict, FirstRuleThatHoldsWins) {
    struct Case {
        const char* what;
        float face;
        float bg;
        float glare;
        Verdict expected;
    };
    // The cases pin both the limits and the order of the rules. Dark and backlit cannot both hold:
    // dark needs a background of at most 72, so the gap to a face of 0 or more cannot exceed 72.
    // An unknown face of -1 must skip the face rules, since taken as a number it would pass for
    // dark, or for backlit against a background of 200.
    const Case cases[] = {
        {"black frame", 0, 0, 0, Verdict::dark},
        {"white frame: overexposed beats glare", 255, 255, 1, Verdict::overexposed},
        {"face exactly 238", 238, 100, 0, Verdict::overexposed},
        {"face just below 238", 237.9f, 100, 0, Verdict::ok},
        {"face 52, background 72", 52, 72, 0, Verdict::dark},
        {"face 52, background above 72 but gap not above 72", 52, 72.5f, 0, Verdict::dimFace},
        {"face 100, background 180", 100, 180, 0, Verdict::backlit},
        {"face 50, background 130", 50, 130, 0, Verdict::backlit},
        {"gap exactly 72 is not backlit", 100, 172, 0, Verdict::ok},
        {"face above 120 is never backlit", 121, 250, 0, Verdict::ok},
        {"glare before dim face", 60, 100, 0.4f, Verdict::glare},
        {"glare share exactly 0.32 is no glare", 60, 100, 0.32f, Verdict::dimFace},
        {"dim face", 60, 100, 0, Verdict::dimFace},
        {"face 62 still dim", 62, 100, 0, Verdict::dimFace},
        {"face 63 is fine", 63, 100, 0, Verdict::ok},
        {"unknown face, no background pixels", -1, -1, 0, Verdict::ok},
        {"unknown face with glare", -1, 200, 0.5f, Verdict::glare},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LightingAnalyzer::verdictFor(c.face, c.bg, c.glare), c.expected) << c.what;
    }
}

// A 48 x 48 frame maps pixel for pixel onto the thumbnail, so face and background levels
// can be placed exactly. Pixels are split by the ellipse around (0.5, 0.46).
bool insideFace(int c, int r) {
    // The centre is (0.5, 0.46) * 48 = (24, 22.08), and the half axes are 0.3 * 48 = 14.4 and 0.4
    // * 48 = 19.2. Points on the edge belong to the face.
    const float dx = (static_cast<float>(c) - 24.0f) / 14.4f;
    const float dy = (static_cast<float>(r) - 22.08f) / 19.2f;
    return dx * dx + dy * dy <= 1.0f;
}

TEST(LightingAnalyzer, MeasuresFaceAndBackgroundSeparately) {
    struct Case {
        const char* what;
        int face;
        int bg;
        int glareEvery;  // every n-th background pixel at 250 (0: none)
        Verdict expected;
    };
    const Case cases[] = {
        {"black", 0, 0, 0, Verdict::dark},
        {"white", 255, 255, 0, Verdict::overexposed},
        {"backlit", 100, 180, 0, Verdict::backlit},
        {"dark face on mid background", 50, 130, 0, Verdict::backlit},
        {"dim face", 60, 100, 0, Verdict::dimFace},
        {"good light", 63, 100, 0, Verdict::ok},
        {"half the background glaring", 60, 0, 2, Verdict::glare},
    };
    for (const auto& c : cases) {
        int bgIndex = 0;
        int glare = 0;
        int bgCount = 0;
        double bgSum = 0;
        // The painter also tallies the background through captured counters, so the expected mean
        // and glare share come from the very pixels drawn. This relies on paintGrey asking for
        // each pixel once.
        const Bitmap frame = paintGrey(48, 48, [&](int x, int y) {
            if (insideFace(x, y)) return c.face;
            // Testing glareEvery first avoids a remainder by zero in the cases without glare. With
            // 2, 717 of the 1433 background pixels are at 250: the share is about 0.5 and the mean
            // about 125, only 65 above the face at 60, so backlit does not apply and glare is
            // reached.
            const bool glaring = c.glareEvery > 0 && bgIndex++ % c.glareEvery == 0;
            const int level = glaring ? 250 : c.bg;
            glare += level >= 246 ? 1 : 0;
            ++bgCount;
            bgSum += level;
            return level;
        });
        const auto state = LightingAnalyzer().analyze(frame, kCx, kCy);
        EXPECT_EQ(state.verdict, c.expected) << c.what;
        EXPECT_FLOAT_EQ(state.faceLuma, static_cast<float>(c.face)) << c.what;
        EXPECT_NEAR(state.bgLuma, bgSum / bgCount, 1e-3) << c.what;
        EXPECT_FLOAT_EQ(state.glareFrac, static_cast<float>(glare) / static_cast<float>(bgCount)) << c.what;
    }
}

TEST(LightingAnalyzer, EllipseHoldsExactly871PixelsAndUsesWholePixelCoordinates) {
    // One bright pixel on black: its share of the face or background mean tells which side
    // it fell on and how many pixels that side has (871 inside, 1433 outside).
    struct Case {
        int column;
        int row;
        bool inside;
    };
    // The edge pixels also fix the sampling point. If half a pixel were added to the coordinates,
    // column 38 would lie 14.5 from the centre and row 41 would lie 19.42 away, both outside the
    // ellipse.
    const Case cases[] = {
        {24, 22, true},   // the centre
        {38, 22, true},   // (14 / 14.4)^2 < 1
        {39, 22, false},  // (15 / 14.4)^2 > 1
        {24, 41, true},   // (18.92 / 19.2)^2 < 1
        {24, 42, false},
        {24, 3, true},    // (19.08 / 19.2)^2 < 1
        {24, 2, false},
    };
    for (const auto& c : cases) {
        const Bitmap frame = paintGrey(48, 48, [&](int x, int y) { return x == c.column && y == c.row ? 255 : 0; });
        const auto state = LightingAnalyzer().analyze(frame, kCx, kCy);
        if (c.inside) {
            // The two counts add up to 871 + 1433 = 2304 = 48 * 48, so no pixel is left out or
            // counted on both sides.
            EXPECT_FLOAT_EQ(state.faceLuma, 255.0f / 871.0f) << c.column << "," << c.row;
            EXPECT_FLOAT_EQ(state.bgLuma, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(state.faceLuma, 0.0f) << c.column << "," << c.row;
            EXPECT_FLOAT_EQ(state.bgLuma, 255.0f / 1433.0f);
        }
    }
}

TEST(LightingAnalyzer, AnySizeOfFrameIsStretchedOntoTheThumbnail) {
    struct Case {
        int width;
        int height;
    };
    const Case cases[] = {{1, 1}, {2, 1}, {1, 2}, {3, 5}, {47, 49}, {640, 480}, {1080, 1920}};
    for (const auto& c : cases) {
        // Scaling a uniform frame must not change its level, so a deviation from 140 would come
        // from the resampling, for instance at the borders of a 1 x 1 source.
        const auto state = LightingAnalyzer().analyze(uniform(c.width, c.height, 140), kCx, kCy);
        EXPECT_EQ(state.verdict, Verdict::ok) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(state.faceLuma, 140.0f) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(state.bgLuma, 140.0f) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(state.glareFrac, 0.0f) << c.width << "x" << c.height;
    }
}

TEST(LightingAnalyzer, RowPaddingAndCroppedViewsAreNotRead) {
    // All visible pixels are at 90, so another level picked up from the row padding or from
    // outside the cropped view would shift one of the means.
    for (const Bitmap& frame : {analyser_testing::paddedUniform(47, 33, 90, 12), analyser_testing::paddedUniform(1, 1, 90, 4),
                                analyser_testing::croppedUniform(61, 45, 90), analyser_testing::croppedUniform(2, 1, 90)}) {
        const auto state = LightingAnalyzer().analyze(frame, kCx, kCy);
        EXPECT_FLOAT_EQ(state.faceLuma, 90.0f) << frame.width() << "x" << frame.height();
        EXPECT_FLOAT_EQ(state.bgLuma, 90.0f) << frame.width() << "x" << frame.height();
        EXPECT_EQ(state.glareFrac, 0.0f);
    }
}

TEST(LightingAnalyzer, FaceOutsideTheFrameLeavesItsBrightnessUnknown) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Around (3, 3) the ellipse spans 2.7 to 3.3 horizontally and misses the frame. With a NaN
    // centre the comparison against the edge is false for each pixel. Either way the whole frame
    // counts as background.
    const struct {
        float cx;
        float cy;
    } centres[] = {{3.0f, 3.0f}, {-2.0f, 0.5f}, {nan, 0.46f}};
    for (const auto& centre : centres) {
        const auto dark = LightingAnalyzer().analyze(uniform(64, 64, 10), centre.cx, centre.cy);
        EXPECT_EQ(dark.faceLuma, -1.0f);
        EXPECT_FLOAT_EQ(dark.bgLuma, 10.0f);
        // A measured face at level 10 on this background would be dark.
        EXPECT_EQ(dark.verdict, Verdict::ok);  // every rule but glare needs a measured face
        const auto glaring = LightingAnalyzer().analyze(uniform(64, 64, 250), centre.cx, centre.cy);
        EXPECT_EQ(glaring.verdict, Verdict::glare);
        EXPECT_FLOAT_EQ(glaring.glareFrac, 1.0f);
    }
}

TEST(LightingAnalyzer, ThumbnailOfAnotherSizeGivesTheFailureValue) {
    const auto thumb = GreyImage::create(47, 48);
    ASSERT_TRUE(thumb);
    // The thumbnail must be exactly 48 x 48; one column fewer is refused as a whole instead of
    // being measured in part.
    EXPECT_EQ(LightingAnalyzer().analyzeThumbnail(*thumb, kCx, kCy), LightingAnalyzer::LightingState{});
    const LightingAnalyzer::LightingState failure;
    // The failure value is a default-constructed state. Its verdict is ok, so a frame that cannot
    // be analysed raises no warning, and the levels of -1 set it apart from a measured result.
    EXPECT_EQ(failure.verdict, Verdict::ok);
    EXPECT_EQ(failure.faceLuma, -1.0f);
    EXPECT_EQ(failure.bgLuma, -1.0f);
    EXPECT_EQ(failure.glareFrac, 0.0f);
}

TEST(LightingVerdict, TextKeys) {
    struct Case {
        Verdict verdict;
        const char* name;
        const char* title;
        const char* hint;
    };
    const Case cases[] = {
        {Verdict::ok, "ok", nullptr, nullptr},
        {Verdict::dark, "dark", "light_dark", "light_dark_hint"},
        {Verdict::backlit, "backlit", "light_backlit", "light_backlit_hint"},
        {Verdict::glare, "glare", "light_glare", "light_glare_hint"},
        {Verdict::dimFace, "dimFace", "light_dim_face", "light_dim_face_hint"},
        {Verdict::overexposed, "overexposed", "light_overexposed", "light_overexposed_hint"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verdictName(c.verdict), c.name);
        // A null title marks the one verdict without a message: both the keys and the texts must
        // then be absent, not empty.
        if (c.title == nullptr) {
            EXPECT_FALSE(verdictTitle(c.verdict));
            EXPECT_FALSE(verdictHint(c.verdict));
            EXPECT_FALSE(verdictTitleKey(c.verdict));
            EXPECT_FALSE(verdictHintKey(c.verdict));
        } else {
            EXPECT_EQ(verdictTitleKey(c.verdict), c.title);
            EXPECT_EQ(verdictHintKey(c.verdict), c.hint);
            // Each key names a real text: the lookup does not fall back to the key itself.
            EXPECT_EQ(verdictTitle(c.verdict), localized(c.title));
            // The equality above would also hold for a missing text, since both sides would then
            // be the key.
            EXPECT_NE(verdictTitle(c.verdict), c.title);
            EXPECT_EQ(verdictHint(c.verdict), localized(c.hint));
            EXPECT_NE(verdictHint(c.verdict), c.hint);
        }
    }
}

}  // namespace
}  // namespace kestrovan
