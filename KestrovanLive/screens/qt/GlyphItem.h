#pragma once
// The capture screen's two small line glyphs: the top bar's back chevron and the success
// badge's check mark.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// Strokes one open polyline, given in a design box of `designSize` x `designSize` units
/// scaled to the item, with round caps and joins.
class GlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Glyph)

    Q_PROPERTY(Shape shape READ shape WRITE setShape NOTIFY glyphChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY glyphChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY glyphChanged)

public:
    enum class Shape {
        /// (20, 8) to (12, 16) to (20, 24) in a 32-unit box: the back chevron.
        BackChevron,
        /// A check mark in a 36-unit box, as wide as a bold 36-point glyph.
        Checkmark,
    };
    Q_ENUM(Shape)

    explicit GlyphItem(QQuickItem* parent = nullptr);

    Shape shape() const { return shape_; }
    void setShape(Shape shape);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);

    void paint(QPainter* painter) override;

signals:
    void glyphChanged();

private:
    Shape shape_ = Shape::BackChevron;
    QColor color_ = Qt::black;
    double lineWidth_ = 3;
};

}  // namespace kestrovan
