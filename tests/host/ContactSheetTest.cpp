// The contact sheet: every picture in its cell, in order, scaled to the cell width.

#include "examples/host/ContactSheet.h"

#include <QColor>

#include <gtest/gtest.h>

#include <vector>

namespace kestrovan::host {
namespace {

QImage plain(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
}

TEST(ContactSheetTest, PicturesFillTheRowsInOrder) {
    const std::vector<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
    std::vector<StripPicture> pictures;
    for (const QColor& c : colours) pictures.push_back({plain(200, 400, c), "caption\nsecond line"});
    SheetLayout layout;
    layout.columns = 3;
    layout.cellWidth = 100;
    layout.gap = 10;
    const QImage sheet = contactSheet(pictures, layout);
    EXPECT_EQ(sheet.width(), 10 + 3 * (100 + 10));
    // Two rows, each a 200-pixel picture and its caption.
    ASSERT_GT(sheet.height(), 10 + 2 * (200 + 10));
    const int rowPitch = (sheet.height() - 10) / 2;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        const int column = static_cast<int>(i % 3), row = static_cast<int>(i / 3);
        const QPoint centre(10 + column * 110 + 50, 10 + row * rowPitch + 100);
        EXPECT_TRUE(near(sheet.pixelColor(centre), colours[i])) << sheet.pixelColor(centre).name().toStdString();
    }
    // The sixth cell is empty page.
    EXPECT_FALSE(near(sheet.pixelColor(10 + 2 * 110 + 50, 10 + rowPitch + 100), Qt::magenta));
}

TEST(ContactSheetTest, PicturesOfOtherSizesKeepTheirProportions) {
    // A landscape picture in a sheet of portrait ones is centred in its cell, not stretched.
    std::vector<StripPicture> pictures = {{plain(100, 200, Qt::red), "a"}, {plain(200, 100, Qt::blue), "b"}};
    SheetLayout layout;
    layout.columns = 2;
    layout.cellWidth = 100;
    layout.gap = 0;
    const QImage sheet = contactSheet(pictures, layout);
    EXPECT_TRUE(near(sheet.pixelColor(150, 100), Qt::blue));  // the middle of the cell
    EXPECT_FALSE(near(sheet.pixelColor(150, 10), Qt::blue));  // above the 50-pixel-high picture
    EXPECT_FALSE(near(sheet.pixelColor(150, 190), Qt::blue));
}

TEST(ContactSheetTest, NoPicturesGiveTheTitleOnly) {
    SheetLayout layout;
    layout.title = "nothing was shown";
    const QImage sheet = contactSheet({}, layout);
    EXPECT_FALSE(sheet.isNull());
    EXPECT_GT(sheet.height(), 0);
    EXPECT_LT(sheet.height(), 100);
}

}  // namespace
}  // namespace kestrovan::host
