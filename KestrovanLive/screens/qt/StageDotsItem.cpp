/*
 * Draws a centred row of dots from the values QML sets. Setters ignore equal values; otherwise
 * they notify and schedule a repaint, for which `stageDots` works out the dots' colour, opacity
 * and scale afresh.
 */
#include "KestrovanLive/screens/qt/StageDotsItem.h"

#include "KestrovanLive/screens/logic/StageDots.h"
#include "KestrovanLive/screens/qt/QtColor.h"

#include <QPainter>

namespace kestrovan {

StageDotsItem::StageDotsItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Gives the item its implicit size before QML sets a property.
    changed();
}

void StageDotsItem::changed() {
    setImplicitWidth(rowWidth() + 2 * overhang);
    setImplicitHeight(stage_dots::rowHeight);
    emit dotsChanged();
    update();
}

void StageDotsItem::setSteps(qint64 steps) {
    if (steps_ == steps) return;
    steps_ = steps;
    changed();
}

void StageDotsItem::setDone(qint64 done) {
    if (done_ == done) return;
    done_ = done;
    changed();
}

void StageDotsItem::setOn(const QColor& color) {
    if (on_ == color) return;
    on_ = color;
    changed();
}

void StageDotsItem::setOff(const QColor& color) {
    if (off_ == color) return;
    off_ = color;
    changed();
}

// Bypasses `changed()`: the row's width depends on the step count alone, so a new time needs no
// new size.
void StageDotsItem::setTime(double time) {
    if (time_ == time) return;
    time_ = time;
    emit dotsChanged();
    update();
}

// Counts below 1 are measured as three dots, which also keeps a negative count from becoming a
// huge `size_t`.
double StageDotsItem::rowWidth() const { return stageDotsWidth(steps_ < 1 ? 3 : static_cast<std::size_t>(steps_)); }

void StageDotsItem::paint(QPainter* painter) {
    const auto dots = stageDots(steps_, done_, fromQColor(on_), fromQColor(off_), time_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    double x = (width() - rowWidth()) / 2;
    const double centreY = height() / 2;
    for (const StageDot& dot : dots) {
        // Scale alters the radius alone; centres keep their fixed spacing, so a pulsing dot
        // doesn't push its neighbours.
        const double radius = stage_dots::dotDiameter / 2 * dot.scale;
        painter->setBrush(toQColor(dot.color, dot.opacity));
        painter->drawEllipse(QPointF(x + stage_dots::dotDiameter / 2, centreY), radius, radius);
        x += stage_dots::dotDiameter + stage_dots::spacing;
    }
}

}  // namespace kestrovan
