#pragma once
// A circular activity indicator: eight spokes around the centre, the brightest one going
// round once a second.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// Spokes tinted `color`, drawn within the item's inscribed circle; `phase` (0..1) is where
/// the brightest spoke stands, 0 at the top, going clockwise. The QML drives `phase`.
class ActivityIndicator : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY indicatorChanged)
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY indicatorChanged)

public:
    static constexpr int spokes = 8;

    explicit ActivityIndicator(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double phase() const { return phase_; }
    void setPhase(double phase);

    void paint(QPainter* painter) override;

signals:
    void indicatorChanged();

private:
    QColor color_ = Qt::gray;
    double phase_ = 0;
};

}  // namespace kestrovan
