#pragma once
// The progress ring around the capture screen's camera window.

#include "KestrovanLive/screens/logic/StageRing.h"
#include "KestrovanLive/screens/qt/LivenessViewModel.h"

#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>
#include <vector>

namespace kestrovan {

/// Strokes of one layer of the ring, painted with QPainter, repainted only when they
/// change. The layer covers only its strokes' bounds, so the renderer blends no more than
/// that.
class RingLayer : public QQuickPaintedItem {
    Q_OBJECT

public:
    explicit RingLayer(QQuickItem* parent = nullptr);

    /// The strokes on the stadium outline of `outline` (the parent's coordinates).
    void setStrokes(std::vector<RingStroke> strokes, const QRectF& outline);

    void paint(QPainter* painter) override;

private:
    struct Path {
        QPainterPath path;  ///< in the parent's coordinates
        QPen pen;
    };

    std::vector<RingStroke> strokes_;
    QRectF outline_;
    std::vector<Path> paths_;
};

/// Strokes the ring layer of `model` (the full ring, or the direction ring during an
/// action) on the stadium outline of its rectangle inset by `margin` on every side: the
/// margin leaves room for the strokes' outer half. Three layers, back to front: the full
/// ring or the far half, the near half, the progress arc with its glow. The near half's
/// pulse is the layer's opacity, so the screen's breathing repaints nothing; a layer is
/// painted again only when its strokes change.
class StageRingItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(StageRing)

    Q_PROPERTY(kestrovan::LivenessViewModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(double margin READ margin WRITE setMargin NOTIFY marginChanged)

public:
    explicit StageRingItem(QQuickItem* parent = nullptr);
    ~StageRingItem() override;

    LivenessViewModel* model() const { return model_; }
    void setModel(LivenessViewModel* model);
    double margin() const { return margin_; }
    void setMargin(double margin);

signals:
    void modelChanged();
    void marginChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void refresh();

    QPointer<LivenessViewModel> model_;
    QMetaObject::Connection frameConnection_;
    double margin_ = 0;
    std::array<std::unique_ptr<RingLayer>, 3> layers_;
};

}  // namespace kestrovan
