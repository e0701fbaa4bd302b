/*
 * Draws small line glyphs from a few fixed points. paint picks the points and the side of the
 * design box they are given in, then scales and centres that box in the item. The setters store a
 * value, signal it and ask for a repaint, or do nothing when the value is unchanged.
 */
#include "KestrovanLive/screens/qt/GlyphItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace kestrovan {

GlyphItem::GlyphItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void GlyphItem::setShape(Shape shape) {
    if (shape_ == shape) return;
    shape_ = shape;
    emit glyphChanged();
    update();
}

void GlyphItem::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit glyphChanged();
    update();
}

void GlyphItem::setLineWidth(double width) {
    if (lineWidth_ == width) return;
    lineWidth_ = width;
    emit glyphChanged();
    update();
}

void GlyphItem::paint(QPainter* painter) {
    QPainterPath path;
    double box = 32;
    switch (shape_) {
        case Shape::BackChevron:
            path.moveTo(20, 8);
            path.lineTo(12, 16);
            path.lineTo(20, 24);
            break;
        case Shape::Checkmark:
            box = 36;
            path.moveTo(5.5, 19);
            path.lineTo(13.5, 27);
            path.lineTo(30.5, 9);
            break;
        case Shape::TipCheck:
            box = 10;
            path.moveTo(8.33, 2.5);
            path.lineTo(3.75, 7.08);
            path.lineTo(1.67, 5);
            break;
        case Shape::TipCross:
            box = 10;
            path.moveTo(7.5, 2.5);
            path.lineTo(2.5, 7.5);
            // A second moveTo starts a new subpath, so no line joins the two bars.
            path.moveTo(2.5, 2.5);
            path.lineTo(7.5, 7.5);
            break;
    }
    // The shorter side sets the scale and the spare length is split into equal margins. A back
    // chevron in a 64 by 40 item gets scale 40 / 32 = 1.25 and offset (12, 0), so its point (20,
    // 8) lands on (37, 10).
    const double scale = std::min(width(), height()) / box;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate((width() - box * scale) / 2, (height() - box * scale) / 2);
    painter->scale(scale, scale);
    // The line width is in box units and scales with the glyph: 3 at scale 1.25 draws 3.75 wide.
    QPen pen(color_, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter->setPen(pen);
    painter->drawPath(path);
}

}  // namespace kestrovan
