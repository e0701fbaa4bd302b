#include "KestrovanLive/screens/qt/StageRingItem.h"

#include "KestrovanLive/screens/logic/StageRing.h"
#include "KestrovanLive/screens/qt/LivenessViewModel.h"
#include "KestrovanLive/screens/qt/QtColor.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace kestrovan {

StageRingItem::StageRingItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void StageRingItem::setModel(LivenessViewModel* model) {
    if (model_ == model) return;
    QObject::disconnect(frameConnection_);
    model_ = model;
    if (model_) frameConnection_ = connect(model_, &LivenessViewModel::frameChanged, this, [this] { update(); });
    emit modelChanged();
    update();
}

void StageRingItem::setMargin(double margin) {
    if (margin_ == margin) return;
    margin_ = margin;
    emit marginChanged();
    update();
}

void StageRingItem::paint(QPainter* painter) {
    if (!model_) return;
    const QRectF bounds = boundingRect().adjusted(margin_, margin_, -margin_, -margin_);
    const StageRingOutline outline({bounds.x(), bounds.y(), bounds.width(), bounds.height()});
    painter->setRenderHint(QPainter::Antialiasing);
    for (const RingStroke& stroke : model_->ringStrokes()) {
        QPen pen(toQColor(stroke.color, stroke.opacity), stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter->setPen(pen);
        // The segments of one stroke form one path, so that where an interval wraps past
        // the top centre the two round caps do not double a translucent colour.
        QPainterPath path;
        for (const RingSegment& segment : stroke.segments) {
            const auto points = outline.trimmed(segment.from, segment.to);
            if (points.empty()) continue;
            path.moveTo(points.front().x, points.front().y);
            for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
        }
        painter->drawPath(path);
    }
}

}  // namespace kestrovan
