#pragma once
// The library's artwork as Qt Quick items, painted with QPainter: the maker's mark, the
// tip icons and the gates' two symbols.

#include "KestrovanLive/screens/logic/VectorPath.h"

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace kestrovan {

/// One shape of the artwork fitted into the item (the fitting rule: kept in proportion,
/// centred), filled with the non-zero rule, or stroked when `lineWidth` is above 0 (butt
/// caps, miter joins, miter limit 10). Antialiased.
///
///     Artwork { width: 16; height: 16; shape: Artwork.TipSunglasses; color: "#1e1e1e" }
class ArtworkItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Artwork)

    Q_PROPERTY(Shape shape READ shape WRITE setShape NOTIFY artworkChanged)
    /// The shape's stroked variant (only the sunglasses' strike line has one).
    Q_PROPERTY(bool stroked READ stroked WRITE setStroked NOTIFY artworkChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY artworkChanged)
    /// 0: filled; above 0: stroked with this width.
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY artworkChanged)

public:
    enum class Shape { KestrovanMark, TipScan, TipMobile, TipSunglasses, Sun, LocationPin };
    Q_ENUM(Shape)

    explicit ArtworkItem(QQuickItem* parent = nullptr);

    Shape shape() const { return shape_; }
    void setShape(Shape shape);
    bool stroked() const { return stroked_; }
    void setStroked(bool stroked);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);

    void paint(QPainter* painter) override;

signals:
    void artworkChanged();

private:
    Shape shape_ = Shape::KestrovanMark;
    bool stroked_ = false;
    QColor color_ = Qt::black;
    double lineWidth_ = 0;
};

/// `shape` (its stroked variant when `stroked`) fitted into `rect`.
VectorPath artworkPath(ArtworkItem::Shape shape, bool stroked, QRectF rect);

/// The path as Qt's, with the non-zero fill rule.
QPainterPath toPainterPath(const VectorPath& path);

/// Draws `shape` into `rect` as the item does.
void paintArtwork(QPainter& painter, ArtworkItem::Shape shape, bool stroked, QRectF rect, const QColor& color,
                  double lineWidth);

}  // namespace kestrovan
