/*
 * Fills an item's rectangle, less its inscribed stadium, with one colour, and repaints when that
 * colour changes.
 */
#include "KestrovanLive/screens/qt/StadiumCorners.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrovan {

StadiumCorners::StadiumCorners(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void StadiumCorners::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit colorChanged();
    update();
}

void StadiumCorners::paint(QPainter* painter) {
    const QRectF rect = boundingRect();
    // A 100 by 200 item gets radius 50. Points inside both shapes count twice under the odd-even
    // rule and stay unpainted.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(rect);
    outside.addRoundedRect(rect, radius, radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(outside, color_);
}

}  // namespace kestrovan
