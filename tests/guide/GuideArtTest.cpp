// The embedded animation as drawn by tools/guidegen: the committed data is the generator's
// output, the frames keep the promises the driver and the renderer rely on, and the head
// reads as turning the right way, on its geometry and on pixels.
#include "KestrovanLive/guide/GuideData.h"
#include "KestrovanLive/guide/GuideDriver.h"
#include "KestrovanLive/guide/GuideFrames.h"
#include "KestrovanLive/platform/compression/RawDeflate.h"
#include "KestrovanLive/platform/value/Base64.h"
#include "tools/guidegen/GuideArt.h"
#include "tools/guidegen/KvgaWriter.h"
#include "tools/guidegen/RasterCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace kestrovan {
namespace {

using guidegen::Image;
using guidegen::renderFrame;
using Elem = GuideFrames::Elem;

constexpr double kCentreX = 334 / 2.0;
const Color kBrand = Color::srgb(0.118, 0.392, 0.855);

const GuideFrames& guide() {
    const GuideFrames* g = GuideFrames::shared();
    if (!g) throw std::runtime_error("the embedded guide does not load");
    return *g;
}

TEST(GuideArt, CommittedDataIsWhatTheGeneratorDraws) {
    // Compared inflated: the DEFLATE stream itself depends on the zlib version. After a
    // change to the artwork, run `cmake --build build --target guide_data`.
    std::string text;
    for (const std::string_view chunk : guideDataChunks()) text += chunk;
    const std::vector<std::uint8_t> committed = inflateRaw(base64Decode(text).value()).value();
    EXPECT_TRUE(committed == guidegen::encodeKvga(guidegen::drawGuideAnimation()))
        << "KestrovanLive/guide/GuideData.cpp is stale: rebuild it with the guide_data target";
}

TEST(GuideArt, ChunksAreFullLinesButTheLast) {
    const std::span<const std::string_view> chunks = guideDataChunks();
    ASSERT_FALSE(chunks.empty());
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].size(), 120u) << i;
    EXPECT_GE(chunks.back().size(), 1u);
    EXPECT_LE(chunks.back().size(), 120u);
}

TEST(GuideArt, FramesKeepTheFormatsPromises) {
    const GuideFrames& g = guide();
    EXPECT_EQ(g.width, 334);
    EXPECT_EQ(g.height, 364);
    EXPECT_EQ(g.fps, 60);
    ASSERT_EQ(g.frames.size(), 840u);

    std::set<int> roles;
    bool fixedColour = false, fills = false, roundCaps = false, buttCaps = false, roundJoins = false, miters = false;
    for (std::size_t f = 0; f < g.frames.size(); ++f) {
        std::set<int> depths;
        for (const Elem& e : g.frames[f].elems) {
            depths.insert(e.depth);
            for (const int colour : {e.fill, e.stroke}) {
                if (colour == Elem::none) continue;
                const int role = g.palette[static_cast<std::size_t>(colour)].role;
                if (role >= 1 && role <= 6) roles.insert(role);
                fixedColour |= role < 1 || role > 6;
            }
            fills |= e.fill != Elem::none;
            if (e.stroke != Elem::none) {
                (e.roundCap() ? roundCaps : buttCaps) = true;
                (e.roundJoin() ? roundJoins : miters) = true;
            }
        }
        EXPECT_EQ(depths, (std::set<int>{0, 1, 2})) << "frame " << f;
    }
    EXPECT_EQ(roles, (std::set<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(fixedColour);
    EXPECT_TRUE(fills);
    EXPECT_TRUE(roundCaps);
    EXPECT_TRUE(buttCaps);
    EXPECT_TRUE(roundJoins);
    EXPECT_TRUE(miters);
}

TEST(GuideArt, ClipBoundariesAreNeutralAndPeaksAreHeld) {
    const GuideFrames& g = guide();
    // Every clip starts and ends on the same neutral frame, so clips join without a jump.
    for (const int f : {90, 198, 240, 342, 396, 498, 540, 654, 839}) EXPECT_EQ(g.frames[f], g.frames[0]) << f;
    // A full scrub ends six frames past the peak: still the peak's pose.
    for (const auto& [dir, clip] : GuideDriver::clipTable()) {
        const auto peak = static_cast<std::size_t>(clip.peak);
        EXPECT_EQ(g.frames[peak], g.frames[peak + 6]) << dir;
        EXPECT_NE(g.frames[peak], g.frames[0]) << dir;
    }
}

// --- Geometry --------------------------------------------------------------------------

struct Box {
    double left, top, right, bottom;
};

Box bounds(const GuideFrames& g, const Elem& e) {
    Box b{1e9, 1e9, -1e9, -1e9};
    for (const GuideFrames::Command& c : g.paths[e.path]) {
        const int points = c.op == GuideFrames::Command::Op::curve ? 3 : c.op == GuideFrames::Command::Op::close ? 0 : 1;
        for (int i = 0; i < points; ++i) {
            const double x = e.matrix.mapX(c.v[2 * i], c.v[2 * i + 1]);
            const double y = e.matrix.mapY(c.v[2 * i], c.v[2 * i + 1]);
            b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x), std::max(b.bottom, y)};
        }
    }
    return b;
}

TEST(GuideArt, NeutralFrameIsMirrorSymmetric) {
    const GuideFrames& g = guide();
    const GuideFrames::Frame& frame = g.frames[90];
    for (const Elem& e : frame.elems) {
        const Box b = bounds(g, e);
        if (b.left > b.right) continue;  // an empty path
        const Box mirrored{2 * kCentreX - b.right, b.top, 2 * kCentreX - b.left, b.bottom};
        const bool partner = std::any_of(frame.elems.begin(), frame.elems.end(), [&](const Elem& o) {
            const Box ob = bounds(g, o);
            return o.fill == e.fill && o.stroke == e.stroke && o.depth == e.depth &&
                   std::abs(ob.left - mirrored.left) < 0.1 && std::abs(ob.right - mirrored.right) < 0.1 &&
                   std::abs(ob.top - mirrored.top) < 0.1 && std::abs(ob.bottom - mirrored.bottom) < 0.1;
        });
        EXPECT_TRUE(partner) << "element of path " << e.path << " at x " << b.left << ".." << b.right;
    }
}

/// Where the face's features (the elements drawn inside both clips) sit relative to the
/// centre of the head's outline (the first clip).
std::pair<double, double> featureOffset(int frameNumber) {
    const GuideFrames& g = guide();
    const GuideFrames::Frame& frame = g.frames[static_cast<std::size_t>(frameNumber)];
    double x = 0, y = 0;
    int n = 0;
    for (const Elem& e : frame.elems) {
        if (e.depth != 2) continue;
        const Box b = bounds(g, e);
        x += (b.left + b.right) / 2;
        y += (b.top + b.bottom) / 2;
        ++n;
    }
    return {x / n - frame.clips[0].matrix.tx, y / n - frame.clips[0].matrix.ty};
}

// The guide faces the user like the mirrored camera preview: "right" is the user's right,
// which is the drawing's right (larger x), as the direction ring shows it.
TEST(GuideArt, FeaturesMoveTheWayOfEachClip) {
    const auto [nx, ny] = featureOffset(90);
    EXPECT_NEAR(nx, 0, 0.05);
    const struct {
        int frame;
        double dx, dy;  // expected sign of the offset from neutral, 0 = about none
    } peaks[] = {{120, 1, 0}, {276, -1, 0}, {420, 0, -1}, {576, 0, 1}};
    for (const auto& p : peaks) {
        const auto [x, y] = featureOffset(p.frame);
        const auto check = [&](double moved, double sign, const char* axis) {
            if (sign == 0) {
                EXPECT_LT(std::abs(moved), 4) << p.frame << " " << axis;
            } else {
                EXPECT_GT(moved * sign, 20) << p.frame << " " << axis;
            }
        };
        check(x - nx, p.dx, "x");
        check(y - ny, p.dy, "y");
    }
}

TEST(GuideArt, FeaturesForeshortenAsTheHeadTurns) {
    // The eyes are the depth-2 elements filled with ink. Turning right, the eye on the
    // right goes round the side of the head and narrows; the other comes to face the
    // viewer and widens a little.
    const GuideFrames& g = guide();
    const auto eyeWidths = [&](int frameNumber) {
        std::vector<std::pair<double, double>> eyes;  // (centre x, width)
        for (const Elem& e : g.frames[static_cast<std::size_t>(frameNumber)].elems) {
            if (e.depth == 2 && e.fill != Elem::none && g.palette[static_cast<std::size_t>(e.fill)].role == 3) {
                const Box b = bounds(g, e);
                eyes.push_back({(b.left + b.right) / 2, b.right - b.left});
            }
        }
        std::sort(eyes.begin(), eyes.end());
        return eyes;
    };
    const auto neutral = eyeWidths(90);
    const auto turned = eyeWidths(120);
    ASSERT_EQ(neutral.size(), 2u);
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_NEAR(neutral[0].second, neutral[1].second, 0.05);
    EXPECT_LT(turned[1].second, neutral[1].second * 0.6);
    EXPECT_GT(turned[0].second, neutral[0].second);
    EXPECT_LT(turned[0].second, neutral[0].second * 1.2);
}

// --- Pixels ----------------------------------------------------------------------------

Image draw(int frame, const GuideColors& colors = GuideColors::defaultSet()) {
    return renderFrame(guide(), frame, guide().paletteColors(colors, kBrand), 334, 364, Color::white());
}

bool near(const Color& a, const Color& b, double tolerance = 1.5 / 255) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

TEST(GuideArtPixels, NeutralHeadIsSymmetric) {
    const Image image = draw(90);
    double difference = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Color a = image.at(x, y);
            const Color b = image.at(image.width - 1 - x, y);
            difference += std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
        }
    }
    EXPECT_LT(difference / (image.width * image.height * 3), 0.002);
}

/// The mean position of the ink pixels in the inner part of the head (leaving out its
/// outline and the ears over it), relative to the head's centre.
std::pair<double, double> inkOffset(int frameNumber) {
    const Image image = draw(frameNumber);
    const GuideFrames::Matrix& head = guide().frames[static_cast<std::size_t>(frameNumber)].clips[0].matrix;
    const double det = head.a * head.d - head.b * head.c;
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double dx = x + 0.5 - head.tx;
            const double dy = y + 0.5 - head.ty;
            const double u = (head.d * dx - head.c * dy) / det;
            const double v = (-head.b * dx + head.a * dy) / det;
            if (std::hypot(u, v) > 0.7 || !near(image.at(x, y), Color::black(), 0.1)) continue;
            sx += dx;
            sy += dy;
            ++n;
        }
    }
    return {sx / n, sy / n};
}

TEST(GuideArtPixels, PeaksShowTheFaceTurnedTheRightWay) {
    const auto [nx, ny] = inkOffset(90);
    EXPECT_NEAR(nx, 0, 0.5);
    EXPECT_GT(inkOffset(120).first - nx, 15);    // right: the viewer's right
    EXPECT_LT(inkOffset(276).first - nx, -15);   // left
    EXPECT_LT(inkOffset(420).second - ny, -12);  // up
    EXPECT_GT(inkOffset(576).second - ny, 12);   // down
}

TEST(GuideArtPixels, RoleColoursFollowTheHostsGuideColours) {
    const Color accent = Color::srgb(0.8, 0.1, 0.6);
    GuideColors colors(accent, Color::srgb(1, 0, 0), Color::srgb(0, 0, 0.3), Color::srgb(0, 1, 0),
                       Color::srgb(1, 1, 0), Color::srgb(0, 0, 0));
    const Image image = draw(120, colors);
    int skin = 0, face = 0, cue = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Color c = image.at(x, y);
            skin += near(c, colors.skin);
            face += near(c, colors.face);
            cue += near(c, accent) && x > 280;  // the arrow on the right of the disc
        }
    }
    EXPECT_GT(skin, 3000);
    EXPECT_GT(face, 10000);
    EXPECT_GT(cue, 200);
    // The rim of the disc is the track colour; inside it, the light tint of the accent.
    EXPECT_TRUE(near(image.at(21, 188), colors.track));
    const double mix = 31 / 255.0;
    EXPECT_TRUE(near(image.at(40, 188), Color::srgb(1 + (0.8 - 1) * mix, 1 + (0.1 - 1) * mix, 1 + (0.6 - 1) * mix)));
    // No trace of the default colours.
    EXPECT_FALSE(near(image.at(167, 150), GuideColors::defaultSet().face));
}

TEST(GuideArtPixels, DepthTwoIsInsideBothClips) {
    using Cmd = GuideFrames::Command;
    const auto rect = [](double l, double t, double r, double b) {
        return GuideFrames::Path{{Cmd::Op::move, {l, t}}, {Cmd::Op::line, {r, t}}, {Cmd::Op::line, {r, b}},
                                 {Cmd::Op::line, {l, b}}, {Cmd::Op::close, {}}};
    };
    GuideFrames g;
    g.width = g.height = 100;
    g.fps = 60;
    g.paths = {rect(0, 0, 100, 50), rect(0, 50, 100, 100), rect(0, 0, 60, 100), rect(40, 0, 100, 100),
               rect(80, 80, 100, 100)};
    g.palette = {{0, 1, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 1, 0, 0}};
    GuideFrames::Frame frame;
    frame.clips = {GuideFrames::Clip{2, {}}, GuideFrames::Clip{3, {}}};
    frame.elems = {{.path = 0, .matrix = {}, .fill = 0, .depth = 2},   // red, top half, both clips: 40..60
                   {.path = 1, .matrix = {}, .fill = 1, .depth = 1},   // blue, bottom half, the first clip: 0..60
                   {.path = 4, .matrix = {}, .fill = 2, .depth = 0}};  // green, unclipped again
    g.frames = {frame};
    const std::vector<Color> palette = g.paletteColors(GuideColors::defaultSet(), kBrand);
    const Image image = renderFrame(g, 0, palette, 100, 100, Color::white());

    const Color red = Color::srgb(1, 0, 0), blue = Color::srgb(0, 0, 1), green = Color::srgb(0, 1, 0);
    EXPECT_TRUE(near(image.at(30, 25), Color::white()));
    EXPECT_TRUE(near(image.at(50, 25), red));
    EXPECT_TRUE(near(image.at(70, 25), Color::white()));
    EXPECT_TRUE(near(image.at(30, 75), blue));
    EXPECT_TRUE(near(image.at(70, 75), Color::white()));
    EXPECT_TRUE(near(image.at(90, 90), green));
}

TEST(GuideArtPixels, ContactSheet) {
    // Kept as an artefact of the test run: frames 90, 120, 276, 420 and 576.
    std::vector<Image> frames;
    for (const int f : {90, 120, 276, 420, 576}) frames.push_back(draw(f));
    std::filesystem::create_directories(KV_SCREENSHOT_DIR);
    const std::string file = std::string(KV_SCREENSHOT_DIR) + "/guide-contact-sheet.png";
    EXPECT_TRUE(guidegen::writePng(guidegen::contactSheet(frames, 8, Color::white()), file));
    EXPECT_GT(std::filesystem::file_size(file), 10000u);
}

}  // namespace
}  // namespace kestrovan
