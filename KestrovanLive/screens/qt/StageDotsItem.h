#pragma once
// The stage dots under the capture screen's hint.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// Draws the dots of `stageDots` at `time` (seconds since the reference date): a row
/// 20 points tall and as wide as its dots, centred in the item, which is `overhang`
/// points wider on each side so that a pulsing dot is not cut.
class StageDotsItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(StageDots)

    Q_PROPERTY(qint64 steps READ steps WRITE setSteps NOTIFY dotsChanged)
    Q_PROPERTY(qint64 done READ done WRITE setDone NOTIFY dotsChanged)
    Q_PROPERTY(QColor on READ on WRITE setOn NOTIFY dotsChanged)
    Q_PROPERTY(QColor off READ off WRITE setOff NOTIFY dotsChanged)
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY dotsChanged)
    /// Width of the row of dots itself.
    Q_PROPERTY(double rowWidth READ rowWidth NOTIFY dotsChanged)

public:
    static constexpr double overhang = 3;

    explicit StageDotsItem(QQuickItem* parent = nullptr);

    qint64 steps() const { return steps_; }
    void setSteps(qint64 steps);
    qint64 done() const { return done_; }
    void setDone(qint64 done);
    QColor on() const { return on_; }
    void setOn(const QColor& color);
    QColor off() const { return off_; }
    void setOff(const QColor& color);
    double time() const { return time_; }
    void setTime(double time);
    double rowWidth() const;

    void paint(QPainter* painter) override;

signals:
    void dotsChanged();

private:
    void changed();

    qint64 steps_ = 0;
    qint64 done_ = 0;
    QColor on_;
    QColor off_;
    double time_ = 0;
};

}  // namespace kestrovan
