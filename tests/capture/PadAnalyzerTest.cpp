/*
 * Checks the scores computed from small grey thumbnails, the running result built from them, and
 * the verdict drawn from that result. The cue tests feed synthetic thumbnails or mean values
 * straight to one score at a time. The analyzer tests then go through analyzeThumbnail or analyze,
 * which weigh the cues into one frame score and update average, peak, count and luma history. That
 * state carries over from frame to frame, so most cases start with a new analyzer.
 */
#include "KestrovanLive/capture/PadAnalyzer.h"

#include "AnalyserImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace kestrovan {
namespace {

using analyser_testing::paintGrey;
using analyser_testing::uniform;
using Thumbnail = PadAnalyzer::Thumbnail;

// Fills the thumbnail in row-major order, with i as the row and j as the column. N is 64, which
// gives the 4096 pixels that the expected values divide by.
Thumbnail thumb(const std::function<float(int i, int j)>& level) {
    Thumbnail p;
    for (int i = 0; i < PadAnalyzer::N; ++i) {
        for (int j = 0; j < PadAnalyzer::N; ++j) p[static_cast<std::size_t>(i * PadAnalyzer::N + j)] = level(i, j);
    }
    return p;
}

Thumbnail flat(float level) {
    return thumb([level](int, int) { return level; });
}

// The first `count` pixels in row-major order at `bright`, the rest at `rest`.
Thumbnail brightPatch(int count, float bright, float rest) {
    // A count of 410 fills six rows of 64 and 26 pixels of the seventh; 4096 fills the whole
    // thumbnail.
    return thumb([=](int i, int j) { return i * PadAnalyzer::N + j < count ? bright : rest; });
}

TEST(PadCues, ScoresOfSyntheticThumbnails) {
    struct Case {
        const char* what;
        Thumbnail p;
        std::optional<float> moire;  // none: not the point of the case
        float specular;
        std::optional<float> smooth;
    };
    // In the stripe cases the laplacian exists for the 62 x 62 = 3844 interior pixels but is
    // averaged over all 4096, then divided by 255 squared and multiplied by 1.2. Stripes of 16
    // give 32 squared = 1024 per pixel, stripes of 8 give 16 squared = 256. The specular score is
    // bright share x 1.5 x uniformity, capped at 1. The share has to reach a tenth: 410 of 4096 is
    // 0.1001 and scores, 409 is 0.0999 and gives 0.
    const Case cases[] = {
        {"uniform mid grey", flat(128), 0.0f, 0.0f, 1.0f},
        {"uniform white: specular saturates", flat(255), 0.0f, 1.0f, 1.0f},
        {"uniform black", flat(0), 0.0f, 0.0f, 1.0f},
        // 0/255 checkerboard: laplacian and checkerboard sums saturate, half the pixels are
        // bright and uniform (0.5 x 1.5), local contrast 255 leaves no smoothness.
        {"checkerboard", thumb([](int i, int j) { return (i + j) % 2 == 0 ? 255.0f : 0.0f; }), 1.0f, 0.75f, 0.0f},
        // Vertical stripes 0/16: checkerboard sum cancels; laplacian (±32)^2 over the interior.
        {"stripes of 16", thumb([](int, int j) { return j % 2 == 0 ? 0.0f : 16.0f; }),
         3844.0f * 1024.0f / 4096.0f / 65025.0f * 1.2f, 0.0f, 0.0f},
        {"stripes of 8: half smooth", thumb([](int, int j) { return j % 2 == 0 ? 100.0f : 108.0f; }),
         3844.0f * 256.0f / 4096.0f / 65025.0f * 1.2f, 0.0f, 0.5f},
        {"linear ramp is smooth", thumb([](int, int j) { return static_cast<float>(2 * j); }), 0.0f, 0.0f, 1.0f},
        {"exactly 410 bright pixels", brightPatch(410, 240, 100), std::nullopt, 410.0f / 4096.0f * 1.5f, std::nullopt},
        {"409 bright pixels are too few", brightPatch(409, 240, 100), std::nullopt, 0.0f, std::nullopt},
        {"220 is not bright", brightPatch(4096, 220, 0), 0.0f, 0.0f, 1.0f},
        // A quarter bright, half of it at 230 and half at 250: sd 10, uniformity 2/3.
        {"uneven bright patch", thumb([](int i, int j) { return i < 16 ? (j % 2 == 0 ? 230.0f : 250.0f) : 0.0f; }),
         std::nullopt, 0.25f * 1.5f * (2.0f / 3.0f), std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.moire) {
            EXPECT_NEAR(PadAnalyzer::moireScore(c.p), *c.moire, 1e-5) << c.what;
        }
        EXPECT_NEAR(PadAnalyzer::specularScore(c.p), c.specular, 1e-4) << c.what;
        if (c.smooth) {
            EXPECT_NEAR(PadAnalyzer::smoothnessScore(c.p), *c.smooth, 1e-5) << c.what;
        }
    }
}

TEST(PadCues, FlickerScoresSecondDifferencesOfTheMeanHistory) {
    struct Case {
        const char* what;
        std::vector<float> means;
        float expected;  // score after the last mean
    };
    // The score is the root mean square of the second differences divided by 6, capped at 1.
    // Alternating by 1 gives differences of 2 and a score of 1/3; alternating by 3 gives 6 and
    // reaches the cap. The first case swings by 12 and still scores 0, because fewer than eight
    // means are not judged.
    const Case cases[] = {
        {"seven values are too few", {128, 140, 128, 140, 128, 140, 128}, 0.0f},
        {"constant", std::vector<float>(8, 128.0f), 0.0f},
        {"linear ramp", {10, 20, 30, 40, 50, 60, 70, 80}, 0.0f},
        {"alternating by 1: second differences of 2", {128, 129, 128, 129, 128, 129, 128, 129}, 2.0f / 6.0f},
        {"alternating by 3 saturates", {128, 131, 128, 131, 128, 131, 128, 131}, 1.0f},
        // One step of 6 in a flat history of 8: d = 6 and -6 over L - 2 = 6 values.
        {"one step", {100, 100, 100, 100, 106, 106, 106, 106}, std::sqrt(72.0f / 6.0f) / 6.0f},
    };
    for (const auto& c : cases) {
        // The history builds up inside the analyzer, so each case needs its own.
        PadAnalyzer pad;
        // Outside the range of scores, so a case without means would fail instead of passing as 0.
        float score = -1;
        for (const float mean : c.means) score = pad.flickerScore(mean);
        EXPECT_NEAR(score, c.expected, 1e-6) << c.what;
    }
}

TEST(PadCues, HistoryKeepsTheLast24Means) {
    PadAnalyzer pad;
    for (int k = 0; k < 30; ++k) pad.flickerScore(static_cast<float>(k));
    ASSERT_EQ(pad.lumaHist().size(), 24u);
    // Of the means 0 to 29 the six oldest, 0 to 5, have been dropped.
    EXPECT_EQ(pad.lumaHist().front(), 6.0f);
    EXPECT_EQ(pad.lumaHist().back(), 29.0f);
}

TEST(PadAnalyzer, MovingAveragePeakAndCount) {
    PadAnalyzer pad;
    EXPECT_FLOAT_EQ(pad.analyzeThumbnail(flat(128)), 0.2f);  // smoothness alone
    EXPECT_FLOAT_EQ(pad.ema(), 0.2f);                        // the first frame sets the average
    EXPECT_FLOAT_EQ(pad.peak(), 0.2f);
    EXPECT_FLOAT_EQ(pad.analyzeThumbnail(flat(255)), 0.45f);  // specular 1 and smoothness
    // A new frame weighs 0.15 against 0.85 for the average so far: 0.0675 + 0.17 = 0.2375. The
    // next frame brings it to 0.03 + 0.201875 = 0.231875.
    EXPECT_FLOAT_EQ(pad.ema(), 0.15f * 0.45f + 0.85f * 0.2f);
    EXPECT_FLOAT_EQ(pad.peak(), 0.45f);
    pad.analyzeThumbnail(flat(128));
    EXPECT_FLOAT_EQ(pad.ema(), 0.15f * 0.2f + 0.85f * (0.15f * 0.45f + 0.85f * 0.2f));
    EXPECT_FLOAT_EQ(pad.peak(), 0.45f);  // the peak never falls
    EXPECT_EQ(pad.n(), 3);
    EXPECT_EQ(pad.lumaHist(), (std::vector<float>{128, 255, 128}));

    pad.reset();
    EXPECT_EQ(pad.ema(), 0.0f);
    EXPECT_EQ(pad.peak(), 0.0f);
    EXPECT_EQ(pad.n(), 0);
    EXPECT_TRUE(pad.lumaHist().empty());
    // After a reset the next frame sets the average directly again.
    EXPECT_FLOAT_EQ(pad.analyzeThumbnail(flat(255)), 0.45f);
    // Blending with the cleared average would give only 0.15 x 0.45 = 0.0675.
    EXPECT_FLOAT_EQ(pad.ema(), 0.45f);
}

TEST(PadAnalyzer, FlickerJoinsTheScoreFromTheEighthFrame) {
    PadAnalyzer pad;
    for (int k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(pad.analyzeThumbnail(flat(k % 2 == 0 ? 128 : 131)), 0.2f) << k;
    // The eighth mean completes the history 128, 131, 128, 131 and so on. Flicker jumps to its cap
    // of 1 and adds its weight of 0.15 to the 0.2 for smoothness.
    EXPECT_FLOAT_EQ(pad.analyzeThumbnail(flat(131)), 0.2f + 0.15f);
}

TEST(PadAnalyzer, FramesOfAnySizeAreDrawnIntoTheThumbnail) {
    struct Case {
        int width;
        int height;
    };
    // Covers single pixels, sides just around 64, and both wide and tall frames. Flat grey must
    // stay flat after scaling: 0.2 is smoothness alone, so an edge left unpainted would show in
    // the score.
    const Case cases[] = {{1, 1}, {2, 1}, {1, 2}, {63, 65}, {640, 480}, {1080, 1920}};
    for (const auto& c : cases) {
        PadAnalyzer pad;
        pad.analyze(uniform(c.width, c.height, 128));
        EXPECT_EQ(pad.n(), 1) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(pad.ema(), 0.2f) << c.width << "x" << c.height;
        EXPECT_EQ(pad.lumaHist(), std::vector<float>{128.0f});
    }
    for (const Bitmap& frame : {analyser_testing::paddedUniform(63, 65, 128, 20), analyser_testing::croppedUniform(2, 2, 128)}) {
        PadAnalyzer pad;
        pad.analyze(frame);  // the white padding and surroundings would raise the bright share
        EXPECT_FLOAT_EQ(pad.ema(), 0.2f) << frame.width() << "x" << frame.height();
    }
    // A 64 x 64 checkerboard frame lands on the thumbnail pixel for pixel.
    PadAnalyzer pad;
    pad.analyze(paintGrey(64, 64, [](int x, int y) { return (x + y) % 2 == 0 ? 255 : 0; }));
    // Moire 1 x 0.4 plus specular 0.75 x 0.25 gives 0.5875; smoothness is 0 and one frame has no
    // flicker yet.
    EXPECT_NEAR(pad.ema(), 0.5875f, 1e-6);
}

TEST(PadVerdict, Thresholds) {
    struct Case {
        std::int64_t count;
        float score;
        const char* expected;
    };
    // The count is tested before the score: five frames are insufficient even at 0.9. From six on,
    // both limits belong to the higher verdict, so 0.65 is already suspected and 0.4 already
    // uncertain.
    const Case cases[] = {
        {0, 0.0f, "insufficient"},          {5, 0.9f, "insufficient"},
        {6, 0.65f, "attack_suspected"},     {100, 1.0f, "attack_suspected"},
        {6, 0.6499f, "uncertain"},          {6, 0.4f, "uncertain"},
        {6, 0.39f, "genuine"},              {6, 0.0f, "genuine"},
    };
    for (const auto& c : cases) EXPECT_EQ(padVerdict(c.count, c.score), c.expected) << c.count << " " << c.score;
}

}  // namespace
}  // namespace kestrovan
