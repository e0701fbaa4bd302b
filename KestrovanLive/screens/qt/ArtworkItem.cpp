/*
 * Turns a named shape into pixels: artworkPath builds the outline for a rectangle, toPainterPath
 * converts it to Qt's path type, and paintArtwork fills or strokes the result. The item's own
 * paint is a thin call into paintArtwork, so other code can draw the same artwork on a painter of
 * its own. The setters feed that chain by storing a value, announcing it and asking for a repaint.
 */
#include "KestrovanLive/screens/qt/ArtworkItem.h"

#include "KestrovanLive/screens/logic/GateArtwork.h"

#include <QPainter>
#include <QPen>

namespace kestrovan {

ArtworkItem::ArtworkItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

// An unchanged value returns early, so a binding that writes the same shape again causes no signal
// and no repaint. The other setters keep the same rule.
void ArtworkItem::setShape(Shape shape) {
    if (shape_ == shape) return;
    shape_ = shape;
    emit artworkChanged();
    update();
}

void ArtworkItem::setStroked(bool stroked) {
    if (stroked_ == stroked) return;
    stroked_ = stroked;
    emit artworkChanged();
    update();
}

void ArtworkItem::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit artworkChanged();
    update();
}

void ArtworkItem::setLineWidth(double width) {
    if (lineWidth_ == width) return;
    lineWidth_ = width;
    emit artworkChanged();
    update();
}

void ArtworkItem::paint(QPainter* painter) {
    paintArtwork(*painter, shape_, stroked_, QRectF(0, 0, width(), height()), color_, lineWidth_);
}

VectorPath artworkPath(ArtworkItem::Shape shape, bool stroked, QRectF rect) {
    const PathRect r{rect.x(), rect.y(), rect.width(), rect.height()};
    switch (shape) {
        case ArtworkItem::Shape::KestrovanMark: return KestrovanMarkShape().path(r);
        // `stroked` reaches the three tip shapes; the mark and the two symbols ignore it.
        case ArtworkItem::Shape::TipScan: return TipScan{stroked}.path(r);
        case ArtworkItem::Shape::TipMobile: return TipMobile{stroked}.path(r);
        case ArtworkItem::Shape::TipSunglasses: return TipSunglasses{stroked}.path(r);
        case ArtworkItem::Shape::Sun: return SunSymbol().path(r);
        case ArtworkItem::Shape::LocationPin: return LocationPinSymbol().path(r);
    }
    // Reached for a value outside the enum; the empty path makes paintArtwork draw nothing.
    return {};
}

QPainterPath toPainterPath(const VectorPath& path) {
    QPainterPath out;
    // QPainterPath starts with the odd-even rule, which would leave holes where subpaths running
    // the same way overlap.
    out.setFillRule(Qt::WindingFill);
    for (const auto& e : path.elements()) {
        switch (e.op) {
            case VectorPath::Op::move: out.moveTo(e.points[0].x, e.points[0].y); break;
            case VectorPath::Op::line: out.lineTo(e.points[0].x, e.points[0].y); break;
            case VectorPath::Op::cubic:
                out.cubicTo(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
                break;
            case VectorPath::Op::close: out.closeSubpath(); break;
        }
    }
    return out;
}

void paintArtwork(QPainter& painter, ArtworkItem::Shape shape, bool stroked, QRectF rect, const QColor& color,
                  double lineWidth) {
    const QPainterPath path = toPainterPath(artworkPath(shape, stroked, rect));
    if (path.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (lineWidth > 0) {
        QPen pen(color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        // Qt's default limit of 2 would cut off sharp corners that this one still draws pointed.
        pen.setMiterLimit(10);
        painter.strokePath(path, pen);
    } else {
        painter.fillPath(path, color);
    }
    painter.restore();
}

}  // namespace kestrovan
