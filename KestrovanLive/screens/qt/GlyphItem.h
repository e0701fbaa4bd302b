#pragma once
// The screens' small line glyphs: the top bar's back chevron, the success badge's check
// mark, and the tip rows' check and cross.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// Strokes open polylines given in a square design box, scaled to the item, with round caps
/// and joins.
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
        /// (8.33, 2.5) to (3.75, 7.08) to (1.67, 5) in a 10-unit box: a tip row's "do".
        TipCheck,
        /// (7.5, 2.5) to (2.5, 7.5) and (2.5, 2.5) to (7.5, 7.5) in a 10-unit box: a tip row's "don't".
        TipCross,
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
