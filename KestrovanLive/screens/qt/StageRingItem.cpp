/*
 * Draws the model's ring strokes in three stacked child layers. A new frame, model, margin or
 * geometry leads to `refresh()`, which shares the strokes among the layers and hands them one
 * common outline. A layer rebuilds its paths only when strokes or outline differ from those it
 * holds, then fits its own geometry to them.
 */
#include "KestrovanLive/screens/qt/StageRingItem.h"

#include "KestrovanLive/screens/qt/QtColor.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <utility>

namespace kestrovan {

RingLayer::RingLayer(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RingLayer::setStrokes(std::vector<RingStroke> strokes, const QRectF& outline) {
    if (strokes == strokes_ && outline == outline_) return;
    strokes_ = std::move(strokes);
    outline_ = outline;
    paths_.clear();
    const StageRingOutline ring({outline_.x(), outline_.y(), outline_.width(), outline_.height()});
    QRectF bounds;
    for (const RingStroke& stroke : strokes_) {
        Path path;
        path.pen = QPen(toQColor(stroke.color, stroke.opacity), stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        path.pen.setMiterLimit(10);
        // The segments of one stroke form one path, so that where an interval wraps past
        // the top centre the two round caps do not double a translucent colour.
        for (const RingSegment& segment : stroke.segments) {
            const auto points = ring.trimmed(segment.from, segment.to);
            if (points.empty()) continue;
            path.path.moveTo(points.front().x, points.front().y);
            for (std::size_t i = 1; i < points.size(); ++i) path.path.lineTo(points[i].x, points[i].y);
        }
        // Half the pen's width falls outside the path, and one more unit leaves room for
        // antialiased edges: a stroke 6 wide reaches 4 out.
        const double reach = stroke.width / 2 + 1;
        bounds |= path.path.boundingRect().adjusted(-reach, -reach, reach, reach);
        paths_.push_back(std::move(path));
    }
    // An empty layer is not drawn at all (not even as a transparent texture).
    setVisible(!paths_.empty());
    // Rounds outward to whole pixels, so the layer never cuts off part of its strokes.
    const QRect pixels = bounds.toAlignedRect();
    setPosition(pixels.topLeft());
    setSize(pixels.size());
    update();
}

void RingLayer::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    // The paths are in the parent's coordinates while the painter starts at the layer's own
    // corner; without this shift they would be drawn off by the layer's position.
    painter->translate(-position());
    for (const Path& path : paths_) {
        painter->setPen(path.pen);
        painter->drawPath(path.path);
    }
}

StageRingItem::StageRingItem(QQuickItem* parent) : QQuickItem(parent) {
    for (auto& layer : layers_) {
        layer = std::make_unique<RingLayer>();
        // Siblings of equal z are painted in the order they were added, so the array's order is
        // the stacking order, back to front.
        layer->setParentItem(this);
    }
}

StageRingItem::~StageRingItem() = default;

void StageRingItem::setModel(LivenessViewModel* model) {
    if (model_ == model) return;
    // Frames of the previous model must stop calling `refresh()`. On the first call the connection
    // is empty and this does nothing.
    QObject::disconnect(frameConnection_);
    model_ = model;
    if (model_) frameConnection_ = connect(model_, &LivenessViewModel::frameChanged, this, &StageRingItem::refresh);
    emit modelChanged();
    refresh();
}

void StageRingItem::setMargin(double margin) {
    if (margin_ == margin) return;
    margin_ = margin;
    emit marginChanged();
    refresh();
}

void StageRingItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    refresh();
}

void StageRingItem::refresh() {
    std::array<std::vector<RingStroke>, 3> strokes;
    double nearOpacity = 1;
    if (model_) {
        std::vector<RingStroke> all = model_->ringStrokes();
        // A single stroke is the full ring. With more, the order matters: far half, near half,
        // then the rest.
        if (all.size() == 1) {
            strokes[0] = std::move(all);  // the full ring
        } else if (!all.empty()) {
            strokes[0].push_back(all[0]);  // far half
            nearOpacity = all[1].opacity;
            // The opacity moves from the stroke to the layer. When a pulse goes from 0.4 to 0.6,
            // the stroke still compares equal at 1 and its paths are kept.
            all[1].opacity = 1;
            strokes[1].push_back(all[1]);
            for (std::size_t i = 2; i < all.size(); ++i) strokes[2].push_back(all[i]);  // glow, arc
        }
    }
    // With margin 4, a 100 by 200 item gives a 92 by 192 outline at (4, 4).
    const QRectF outline = boundingRect().adjusted(margin_, margin_, -margin_, -margin_);
    for (std::size_t i = 0; i < layers_.size(); ++i) layers_[i]->setStrokes(std::move(strokes[i]), outline);
    layers_[1]->setOpacity(nearOpacity);
}

}  // namespace kestrovan
