// The artwork's structure: subpaths, which of them are holes (wound against their
// outline), the design spaces they stay in, the sunglasses' fixed strike line. How they
// fill and fit is checked on rendered pixels in the Qt suite.

#include "KestrovanLive/screens/logic/GateArtwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

/// Every point of `path` (controls too) lies in the space.
bool insideSpace(const VectorPath& path, DesignSpace space) {
    for (const auto& e : path.elements())
        for (int i = 0; i < (e.op == VectorPath::Op::cubic ? 3 : e.op == VectorPath::Op::close ? 0 : 1); ++i)
            if (e.points[i].x < 0 || e.points[i].y < 0 || e.points[i].x > space.width || e.points[i].y > space.height)
                return false;
    return true;
}

/// "+" for each subpath turning clockwise (an outline), "-" for each hole.
std::string turns(const VectorPath& path) {
    std::string out;
    for (double area : path.subpathAreas()) out += area > 0 ? '+' : '-';
    return out;
}

TEST(GateArtwork, SubpathsHolesAndDesignSpaces) {
    struct Case {
        const char* name;
        VectorPath path;  // drawn at scale 1 in its space
        DesignSpace space;
        std::string turns;
    };
    const auto unit = [](DesignSpace s) { return PathRect{0, 0, s.width, s.height}; };
    const Case cases[] = {
        {"mark", KestrovanMarkShape().path(unit(KestrovanMarkShape::designSpace)), KestrovanMarkShape::designSpace,
         "++++"},
        // Brackets, the ring's outline and inside, the eyes, the smile.
        {"scan", TipScan{false}.path(unit(TipScan::designSpace)), TipScan::designSpace, "+++++-+++"},
        // The body; the screen and the two bands cut out.
        {"mobile", TipMobile{false}.path(unit(TipMobile::designSpace)), TipMobile::designSpace, "+---"},
        // The frame; two glints in each lens cut out.
        {"sunglasses", TipSunglasses{false}.path(unit(TipSunglasses::designSpace)), TipSunglasses::designSpace, "+----"},
        {"sun", SunSymbol().path(unit(SunSymbol::designSpace)), SunSymbol::designSpace, "+++++++++"},
        {"pin", LocationPinSymbol().path(unit(LocationPinSymbol::designSpace)), LocationPinSymbol::designSpace, "+-+-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.path.subpathCount(), static_cast<int>(c.turns.size()));
        EXPECT_EQ(turns(c.path), c.turns);
        EXPECT_TRUE(insideSpace(c.path, c.space));
        // Every subpath is closed.
        const auto& elements = c.path.elements();
        EXPECT_EQ(std::count_if(elements.begin(), elements.end(), [](const auto& e) { return e.op == VectorPath::Op::close; }),
                  c.path.subpathCount());
    }
}

TEST(GateArtwork, StrokedTipsDrawOnlyTheStrikeLine) {
    const PathRect rect{0, 0, 16, 16};
    EXPECT_TRUE(TipScan{true}.path(rect).empty());
    EXPECT_TRUE(TipMobile{true}.path(rect).empty());

    // In its own space the strike line runs from almost the left edge to almost the right.
    const VectorPath strike = TipSunglasses{true}.path({0, 0, 16.5, 16});
    ASSERT_EQ(strike.elements().size(), 2u);
    EXPECT_EQ(strike.elements()[0].op, VectorPath::Op::move);
    EXPECT_EQ(strike.elements()[0].points[0], (PathPoint{0.351562, 12.2534}));
    EXPECT_EQ(strike.elements()[1].op, VectorPath::Op::line);
    EXPECT_EQ(strike.elements()[1].points[0], (PathPoint{16.25, 3.07227}));

    // In the consent gate's 16 x 16 frame it scales by 16 / 16.5, centred across.
    const VectorPath framed = TipSunglasses{true}.path(rect);
    const double s = 16 / 16.5;
    EXPECT_DOUBLE_EQ(framed.elements()[0].points[0].x, 0.351562 * s);
    EXPECT_DOUBLE_EQ(framed.elements()[0].points[0].y, 12.2534 * s + (16 - 16 * s) / 2);
}

TEST(GateArtwork, TurningASubpathKeepsItsOutline) {
    // A reversed subpath covers the same points in the other direction.
    const VectorPath ring = VectorPath::ellipse(5, 5, 4, 3);
    const VectorPath back = ring.reversed();
    ASSERT_EQ(back.subpathAreas().size(), 1u);
    EXPECT_NEAR(back.subpathAreas()[0], -ring.subpathAreas()[0], 1e-9);
    EXPECT_EQ(back.elements().front().points[0], ring.elements()[ring.elements().size() - 2].points[2]);
    VectorPath turned;
    turned.addTurned(ring, Turn::counterClockwise);
    turned.addTurned(back, Turn::counterClockwise);
    EXPECT_LT(turned.subpathAreas()[0], 0);
    EXPECT_LT(turned.subpathAreas()[1], 0);
}

}  // namespace
}  // namespace kestrovan
