#include "KestrovanLive/guide/GuideCanvas.h"
#include "KestrovanLive/guide/GuideFrameChoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using Matrix = GuideFrames::Matrix;

/// Writes down what the walk asks of the canvas.
class RecordingCanvas final : public GuideCanvas {
public:
    void pushClip(std::size_t path, const GuideFrames::Path&, const Matrix& m) override {
        log.push_back("clip " + std::to_string(path));
        transforms.push_back(m);
    }
    void popClip() override { log.push_back("pop"); }
    void fill(std::size_t path, const GuideFrames::Path&, const Matrix& m, const Color&) override {
        log.push_back("fill " + std::to_string(path));
        transforms.push_back(m);
    }
    void stroke(std::size_t path, const GuideFrames::Path&, const Matrix& m, const GuideStroke& pen) override {
        log.push_back("stroke " + std::to_string(path));
        transforms.push_back(m);
        pens.push_back(pen);
    }

    std::vector<std::string> log;
    std::vector<Matrix> transforms;
    std::vector<GuideStroke> pens;
};

/// Paths 0..9 (empty), a palette of three, one frame whose clips use paths 8 and 9; the
/// element drawn with path k has depth `depths[k]`.
GuideFrames fixture(const std::vector<int>& depths) {
    GuideFrames g;
    g.width = 100;
    g.height = 50;
    g.fps = 60;
    g.paths.resize(10);
    g.palette.resize(3);
    GuideFrames::Frame frame;
    frame.clips = {GuideFrames::Clip{8, Matrix{2, 0, 0, 2, 1, 1}}, GuideFrames::Clip{9, Matrix{}}};
    for (std::size_t k = 0; k < depths.size(); ++k) {
        frame.elems.push_back(GuideFrames::Elem{.path = k, .matrix = {}, .fill = 0, .depth = depths[k]});
    }
    g.frames.push_back(frame);
    return g;
}

const std::vector<Color> kPalette{Color::black(), Color::white(), Color::srgb(0.5, 0.25, 1)};

TEST(GuideCanvas, ClipStackFollowsTheDepths) {
    const GuideFrames g = fixture({0, 2, 1, 0, 2, 2, 1});
    RecordingCanvas canvas;
    drawGuideFrame(g, 0, kPalette, 100, 50, canvas);
    const std::vector<std::string> expected{
        "fill 0",                        // depth 0: unclipped
        "clip 8", "clip 9", "fill 1",    // depth 2: inside both clips, the first first
        "pop", "fill 2",                 // depth 1: the first clip only
        "pop", "fill 3",                 // depth 0 after clips: back to the unclipped context
        "clip 8", "clip 9", "fill 4", "fill 5",
        "pop", "fill 6",
        "pop",                           // nothing stays pushed
    };
    EXPECT_EQ(canvas.log, expected);
}

TEST(GuideCanvas, FitsAndCentresTheDrawing) {
    // 100 × 50 into 300 × 300: scale 3, centred vertically.
    EXPECT_EQ(guideFit(100, 50, 300, 300), (Matrix{3, 0, 0, 3, 0, 75}));
    // 334 × 364 into the 150 × 163 tile: the height limits.
    const Matrix tile = guideFit(334, 364, 150, 163);
    EXPECT_DOUBLE_EQ(tile.a, 163.0 / 364);
    EXPECT_DOUBLE_EQ(tile.tx, (150 - 334 * 163.0 / 364) / 2);
    EXPECT_DOUBLE_EQ(tile.ty, 0);

    // Clips and elements are both placed by the fit, each by its own matrix.
    GuideFrames g = fixture({0, 1});
    g.frames[0].elems[0].matrix = Matrix{1, 0, 0, 1, 10, 20};
    RecordingCanvas canvas;
    drawGuideFrame(g, 0, kPalette, 300, 300, canvas);
    ASSERT_EQ(canvas.transforms.size(), 3u);
    EXPECT_EQ(canvas.transforms[0], (Matrix{3, 0, 0, 3, 30, 135}));  // element 0
    EXPECT_EQ(canvas.transforms[1], (Matrix{6, 0, 0, 6, 3, 78}));    // clip 0
    EXPECT_EQ(canvas.transforms[2], (Matrix{3, 0, 0, 3, 0, 75}));    // element 1
}

TEST(GuideCanvas, StrokesCarryTheElementsPen) {
    GuideFrames g = fixture({0, 0});
    g.frames[0].elems[0] = {.path = 0, .matrix = {}, .fill = 255, .stroke = 2, .strokeWidth = 4, .flags = 1, .strokeAlpha = 0.5};
    g.frames[0].elems[1] = {.path = 1, .matrix = {}, .fill = 1, .stroke = 0, .strokeWidth = 2, .flags = 2, .strokeAlpha = 1};
    RecordingCanvas canvas;
    drawGuideFrame(g, 0, kPalette, 100, 50, canvas);
    EXPECT_EQ(canvas.log, (std::vector<std::string>{"stroke 0", "fill 1", "stroke 1"}));
    ASSERT_EQ(canvas.pens.size(), 2u);
    EXPECT_EQ(canvas.pens[0].color, kPalette[2]);
    EXPECT_EQ(canvas.pens[0].width, 4);
    EXPECT_TRUE(canvas.pens[0].roundCap);
    EXPECT_FALSE(canvas.pens[0].roundJoin);
    EXPECT_EQ(canvas.pens[0].miterLimit, 10);
    EXPECT_EQ(canvas.pens[0].opacity, 0.5);
    EXPECT_FALSE(canvas.pens[1].roundCap);
    EXPECT_TRUE(canvas.pens[1].roundJoin);
}

TEST(GuideCanvas, ClampsTheFrameNumber) {
    GuideFrames g = fixture({0});
    g.frames.push_back(g.frames[0]);
    g.frames[1].elems[0].path = 5;
    const auto first = [&](std::int64_t n) {
        RecordingCanvas canvas;
        drawGuideFrame(g, n, kPalette, 100, 50, canvas);
        return canvas.log.at(0);
    };
    EXPECT_EQ(first(-3), "fill 0");
    EXPECT_EQ(first(0), "fill 0");
    EXPECT_EQ(first(1), "fill 5");
    EXPECT_EQ(first(1'000'000), "fill 5");
}

TEST(GuideCanvas, SkipsElementsWithoutTheirTables) {
    GuideFrames g = fixture({0, 0, 0, 0});
    g.frames[0].elems[0].path = 10;  // no such path
    g.frames[0].elems[1].fill = 3;   // no such colour
    g.frames[0].elems[2].depth = 3;  // no third clip
    RecordingCanvas canvas;
    drawGuideFrame(g, 0, kPalette, 100, 50, canvas);
    EXPECT_EQ(canvas.log, (std::vector<std::string>{"fill 3"}));
}

TEST(GuideFrameChoice, LoopsTheWholeAnimation) {
    const struct {
        double elapsed;
        std::int64_t frame;
    } cases[] = {
        {0, 0}, {1, 36}, {23.3, 838}, {23.4, 2},  // 60 fps × 0.6: 36 a second, 840 frames in 23.3 s
        {-1, -36},                                // before the start: negative, drawn as frame 0
    };
    for (const auto& c : cases) EXPECT_EQ(loopFrameNumber(c.elapsed, 60, 0.6, 840), c.frame) << c.elapsed;
    const std::int64_t huge = loopFrameNumber(1e300, 60, 0.6, 840);  // beyond any integer
    EXPECT_GE(huge, 0);
    EXPECT_LT(huge, 840);
    EXPECT_EQ(loopFrameNumber(std::numeric_limits<double>::quiet_NaN(), 60, 0.6, 840), 0);
    EXPECT_EQ(loopFrameNumber(5, 60, 0.6, 0), 0);
}

}  // namespace
}  // namespace kestrovan
