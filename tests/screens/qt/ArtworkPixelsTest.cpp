// The artwork as the items paint it, checked on rendered pixels: the fitting rule (kept in
// proportion, centred with equal margins), a zero-sized rectangle, the holes a non-zero
// fill leaves empty, the sunglasses' strike line. A sheet of every shape at 10 times its
// size is kept as screenshots/artwork-sheet.png.

#include "KestrovanLive/screens/qt/ArtworkItem.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace kestrovan {
namespace {

using Shape = ArtworkItem::Shape;

/// `shape` painted black into a transparent image of `size`, filling `rect`.
QImage paint(Shape shape, bool stroked, QSize size, QRectF rect, double lineWidth = 0) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintArtwork(painter, shape, stroked, rect, Qt::black, lineWidth);
    return image;
}

bool inked(const QImage& image, double x, double y) { return qAlpha(image.pixel(int(x), int(y))) > 200; }
bool empty(const QImage& image, double x, double y) { return qAlpha(image.pixel(int(x), int(y))) < 40; }

/// The first and last columns (or rows) that hold any ink, or none.
std::optional<std::pair<int, int>> inkSpan(const QImage& image, bool columns) {
    std::optional<std::pair<int, int>> span;
    const int n = columns ? image.width() : image.height();
    const int m = columns ? image.height() : image.width();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            if (qAlpha(columns ? image.pixel(i, j) : image.pixel(j, i)) < 128) continue;
            span = span ? std::pair{span->first, i} : std::pair{i, i};
            break;
        }
    }
    return span;
}

TEST(ArtworkPixels, AWideRectangleCentresTheIconAcrossAtItsHeight) {
    // The phone's body spans 3.625 .. 12.375 of 16 units: at height 16 in 100 x 16 it is
    // drawn at scale 1, 42 in from each side, so columns 46 to 53 are wholly inked (a column
    // counts when it is at least half covered).
    const QImage wide = paint(Shape::TipMobile, false, {100, 16}, {0, 0, 100, 16});
    const auto across = inkSpan(wide, true);
    ASSERT_TRUE(across);
    EXPECT_EQ(across->first, 42 + 4);
    EXPECT_EQ(across->second, 42 + 11);
    EXPECT_EQ(across->first, 100 - 1 - across->second) << "equal margins left and right";
    const auto down = inkSpan(wide, false);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->first, 1);
    EXPECT_EQ(down->second, 14);

    // A tall one centres it down the middle.
    const QImage tall = paint(Shape::TipMobile, false, {16, 100}, {0, 0, 16, 100});
    const auto tallDown = inkSpan(tall, false);
    ASSERT_TRUE(tallDown);
    EXPECT_EQ(tallDown->first, 42 + 1);
    EXPECT_EQ(tallDown->second, 42 + 14);

    // The sunglasses scale by the smaller of width / 16.5 and height / 16: in 100 x 16 by 1,
    // their 16.5 units wide centred, 41.75 in from each side: the temples' ends at 0.25 and
    // 16.25 units fall on 42 and 58.
    const QImage glasses = paint(Shape::TipSunglasses, false, {100, 16}, {0, 0, 100, 16});
    const auto glassesAcross = inkSpan(glasses, true);
    ASSERT_TRUE(glassesAcross);
    EXPECT_EQ(glassesAcross->first, 42);
    EXPECT_EQ(glassesAcross->second, 57);
}

TEST(ArtworkPixels, AZeroSizedRectangleDrawsNothing) {
    for (Shape shape : {Shape::KestrovanMark, Shape::TipScan, Shape::TipMobile, Shape::TipSunglasses}) {
        const QImage image = paint(shape, false, {20, 20}, {10, 10, 0, 0});
        EXPECT_FALSE(inkSpan(image, true)) << static_cast<int>(shape);
    }
}

TEST(ArtworkPixels, ANonZeroFillLeavesTheHolesEmpty) {
    // At 10 times the design size, so that each hole is many pixels across.
    const QImage mobile = paint(Shape::TipMobile, false, {160, 160}, {0, 0, 160, 160});
    EXPECT_TRUE(inked(mobile, 40, 80)) << "the body's side";
    EXPECT_TRUE(empty(mobile, 80, 80)) << "the screen";
    EXPECT_TRUE(empty(mobile, 80, 23.75)) << "the band above the screen";
    EXPECT_TRUE(empty(mobile, 80, 136.25)) << "the band below it";
    EXPECT_TRUE(inked(mobile, 80, 30.5)) << "between the band and the screen";

    const QImage scan = paint(Shape::TipScan, false, {160, 160}, {0, 0, 160, 160});
    EXPECT_TRUE(inked(scan, 80 + 37, 82)) << "the ring";
    EXPECT_TRUE(empty(scan, 80 - 20, 82)) << "inside the ring";
    EXPECT_TRUE(inked(scan, 67.5, 74)) << "an eye inside the hole";
    EXPECT_TRUE(inked(scan, 80, 98)) << "the smile";
    EXPECT_TRUE(inked(scan, 23, 21)) << "a bracket";
    EXPECT_TRUE(empty(scan, 35, 35)) << "inside a bracket's corner";

    const QImage glasses = paint(Shape::TipSunglasses, false, {165, 160}, {0, 0, 165, 160});
    EXPECT_TRUE(inked(glasses, 20, 95)) << "the left lens";
    EXPECT_TRUE(empty(glasses, 35, 82)) << "a glint in the left lens";
    EXPECT_TRUE(empty(glasses, 116, 82)) << "a glint in the right lens";
    EXPECT_TRUE(inked(glasses, 140, 95)) << "the right lens";
    EXPECT_TRUE(empty(glasses, 82.5, 90)) << "below the bridge";

    const QImage pin = paint(Shape::LocationPin, false, {240, 280}, {0, 0, 240, 280});
    EXPECT_TRUE(empty(pin, 120, 95)) << "the pin's hole";
    EXPECT_TRUE(inked(pin, 120, 50)) << "the pin's head";
    EXPECT_TRUE(empty(pin, 40, 225)) << "inside the ground's ring";
    EXPECT_TRUE(inked(pin, 30, 225)) << "the ground's ring";
}

TEST(ArtworkPixels, TheStrikeLineCrossesTheGlassesFromCornerToCorner) {
    const QImage strike = paint(Shape::TipSunglasses, true, {165, 160}, {0, 0, 165, 160}, 10);
    // Its middle, and points near its two ends; nothing else.
    EXPECT_TRUE(inked(strike, (3.51562 + 162.5) / 2, (122.534 + 30.7227) / 2));
    EXPECT_TRUE(inked(strike, 8, 120));
    EXPECT_TRUE(inked(strike, 158, 34));
    EXPECT_TRUE(empty(strike, 20, 40));
    EXPECT_TRUE(empty(strike, 150, 130));
    // Butt caps: nothing beyond its ends.
    EXPECT_TRUE(empty(strike, 1, 125));
    EXPECT_TRUE(empty(strike, 164, 28));
    // The unstroked tips have no stroked variant.
    EXPECT_FALSE(inkSpan(paint(Shape::TipScan, true, {160, 160}, {0, 0, 160, 160}, 10), true));
    EXPECT_FALSE(inkSpan(paint(Shape::TipMobile, true, {160, 160}, {0, 0, 160, 160}, 10), true));
}

TEST(ArtworkPixels, TheBrandMarkFitsByItsHeight) {
    // 202 x 119 into 46 x 27: scale 27 / 119, margins of 0.08 on the left and right.
    const QImage mark = paint(Shape::KestrovanMark, false, {46, 27}, {0, 0, 46, 27});
    const auto down = inkSpan(mark, false);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->first, 2);    // the mark's top at 8 units: 1.8
    EXPECT_EQ(down->second, 24);  // its bottom at 111 units: 25.2
    EXPECT_TRUE(inked(mark, 4.8, 13.5)) << "the stem";

    // The sheet, for the eye.
    QDir().mkpath(QStringLiteral(KV_SCREENSHOT_DIR));
    QImage sheet(1060, 300, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    paintArtwork(painter, Shape::KestrovanMark, false, {10, 10, 404, 238}, Qt::black, 0);
    paintArtwork(painter, Shape::TipScan, false, {430, 10, 160, 160}, Qt::black, 0);
    paintArtwork(painter, Shape::TipMobile, false, {600, 10, 160, 160}, Qt::black, 0);
    paintArtwork(painter, Shape::TipSunglasses, false, {770, 10, 165, 160}, Qt::black, 0);
    paintArtwork(painter, Shape::TipSunglasses, true, {770, 10, 165, 160}, Qt::black, 10);
    paintArtwork(painter, Shape::Sun, false, {430, 180, 100, 100}, Qt::black, 0);
    paintArtwork(painter, Shape::LocationPin, false, {550, 180, 86, 100}, Qt::black, 0);
    painter.end();
    sheet.save(QStringLiteral(KV_SCREENSHOT_DIR "/artwork-sheet.png"));
}

}  // namespace
}  // namespace kestrovan
