#pragma once
// The clip of the capture screen's camera window: a stadium.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// Paints, in `color`, the parts of its rectangle that lie outside the stadium inscribed
/// in it (a rounded rectangle whose corner radius is half its width), antialiased. Laid
/// over a rectangular clip on a plain background of `color`, it clips what lies beneath to
/// the stadium on every scene-graph backend, the software renderer included.
class StadiumCorners : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit StadiumCorners(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void colorChanged();

private:
    QColor color_;
};

}  // namespace kestrovan
