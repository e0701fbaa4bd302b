#pragma once
// The progress ring around the capture screen's camera window.

#include "KestrovanLive/screens/qt/LivenessViewModel.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrovan {

/// Strokes the ring layer of `model` (the full ring, or the direction ring during an
/// action) on the stadium outline of its rectangle inset by `margin` on every side: the
/// margin leaves room for the strokes' outer half. Repaints on every frame of the model.
class StageRingItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(StageRing)

    Q_PROPERTY(kestrovan::LivenessViewModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(double margin READ margin WRITE setMargin NOTIFY marginChanged)

public:
    explicit StageRingItem(QQuickItem* parent = nullptr);

    LivenessViewModel* model() const { return model_; }
    void setModel(LivenessViewModel* model);
    double margin() const { return margin_; }
    void setMargin(double margin);

    void paint(QPainter* painter) override;

signals:
    void modelChanged();
    void marginChanged();

private:
    QPointer<LivenessViewModel> model_;
    QMetaObject::Connection frameConnection_;
    double margin_ = 0;
};

}  // namespace kestrovan
