/*
 * Draws a list of captioned pictures as a grid on one image, with an optional title above. All
 * sizes are worked out first, because the image must be allocated at its final size before
 * painting starts. Painting then reuses the same gap, cell and title measures, so a change to the
 * sizing needs the matching change in the drawing code. Fonts are measured here, so a
 * QGuiApplication must exist before the call.
 */
#include "examples/host/ContactSheet.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrovan::host {
namespace {

constexpr QRgb kPage = qRgb(0xf2, 0xf2, 0xf2);
constexpr QRgb kInk = qRgb(0x22, 0x22, 0x22);
constexpr QRgb kFrame = qRgb(0xc8, 0xc8, 0xc8);

// A size in pixels keeps the text in step with the pixel-based layout, whatever the screen's
// resolution.
QFont sheetFont(int pixelSize, bool bold) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace

QImage contactSheet(const std::vector<StripPicture>& pictures, const SheetLayout& layout) {
    const int columns = std::max(1, layout.columns);
    const int cellWidth = std::max(1, layout.cellWidth);
    const int gap = std::max(0, layout.gap);
    const QFont captionFont = sheetFont(11, false);
    const QFont titleFont = sheetFont(15, true);
    const int lineHeight = QFontMetrics(captionFont).lineSpacing();
    const int captionHeight = std::max(0, layout.captionLines) * lineHeight;

    // The tallest scaled picture sets the height for every cell, which keeps rows aligned. At a
    // cell width of 120, a 480x640 picture needs 640 * 120 / 480 = 160. Null pictures add no
    // height but keep their cell and caption.
    int pictureHeight = 0;
    for (const StripPicture& p : pictures) {
        if (p.image.isNull() || p.image.width() == 0) continue;
        pictureHeight = std::max(pictureHeight, static_cast<int>(std::lround(static_cast<double>(p.image.height()) *
                                                                             cellWidth / p.image.width())));
    }
    const int cellHeight = pictureHeight + 4 + captionHeight;
    const int count = static_cast<int>(pictures.size());
    // Rounds up: 7 pictures in 3 columns give (7 + 2) / 3 = 3 rows.
    const int rows = (count + columns - 1) / columns;
    // A short list narrows the sheet: 2 pictures with 4 columns allowed take 2 columns. An empty
    // list still gets one column of width.
    const int usedColumns = std::min(columns, std::max(count, 1));
    const int width = gap + usedColumns * (cellWidth + gap);
    // The title wraps at the sheet's width.
    const int titleHeight =
        layout.title.isEmpty()
            ? 0
            : QFontMetrics(titleFont).boundingRect(QRect(0, 0, width - 2 * gap, 10000), Qt::TextWordWrap, layout.title).height() +
                  gap;
    // With no pictures, one line of height is added so the image is not empty even without a title
    // or gap.
    const int height = gap + titleHeight + rows * (cellHeight + gap) + (rows == 0 ? lineHeight : 0);

    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(kPage);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (titleHeight > 0) {
        painter.setFont(titleFont);
        painter.setPen(QColor(kInk));
        painter.drawText(QRect(gap, gap, width - 2 * gap, titleHeight - gap), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         layout.title);
    }
    painter.setFont(captionFont);
    for (int i = 0; i < count; ++i) {
        const StripPicture& p = pictures[static_cast<std::size_t>(i)];
        const int x = gap + (i % columns) * (cellWidth + gap);
        const int y = gap + titleHeight + (i / columns) * (cellHeight + gap);
        if (!p.image.isNull() && p.image.width() > 0) {
            const QImage scaled = p.image.scaledToWidth(cellWidth, Qt::SmoothTransformation);
            // Centres a picture shorter than the tallest one within its cell.
            const int top = y + (pictureHeight - scaled.height()) / 2;
            painter.drawImage(x, top, scaled);
            painter.setPen(QColor(kFrame));
            // A one-pixel outline covers one pixel more than the rectangle's size, hence the -1 to
            // stay on the picture's edge.
            painter.drawRect(x, top, scaled.width() - 1, scaled.height() - 1);
        }
        painter.setPen(QColor(kInk));
        const QStringList lines = p.caption.split('\n');
        // Caption lines beyond `captionLines` are dropped, since the cell has no room reserved for
        // them.
        for (int l = 0; l < std::min<int>(layout.captionLines, static_cast<int>(lines.size())); ++l) {
            const QRect line(x, y + pictureHeight + 4 + l * lineHeight, cellWidth, lineHeight);
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(lines[l], Qt::ElideRight, cellWidth));
        }
    }
    return sheet;
}

}  // namespace kestrovan::host
