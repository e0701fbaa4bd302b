/*
 * Paints a ring of fading spokes from a colour and a phase. Each setter ignores an unchanged
 * value; otherwise it stores the new one, emits the shared signal and requests a repaint, and
 * paint then derives the rest from the item's current size.
 */
#include "KestrovanLive/screens/qt/ActivityIndicator.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovan {

ActivityIndicator::ActivityIndicator(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ActivityIndicator::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit indicatorChanged();
    update();
}

void ActivityIndicator::setPhase(double phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    emit indicatorChanged();
    update();
}

void ActivityIndicator::paint(QPainter* painter) {
    const double radius = std::min(width(), height()) / 2;
    if (radius <= 0) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(width() / 2, height() / 2);
    const double lineWidth = radius * 0.2;
    // Only the fraction of the phase counts: 0.3 gives spoke 2 and -0.1 gives spoke 7. The modulo
    // catches a fraction that rounds up to 1.
    const int lead = static_cast<int>(std::floor((phase_ - std::floor(phase_)) * spokes)) % spokes;
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is opaque, those behind it fade to a quarter.
        const int behind = (lead - i + spokes) % spokes;
        QColor c = color_;
        c.setAlphaF(float(c.alphaF() * (1.0 - 0.75 * behind / (spokes - 1))));
        QPen pen(c, lineWidth, Qt::SolidLine, Qt::RoundCap);
        painter->setPen(pen);
        const double a = 2 * std::numbers::pi * i / spokes;
        // Sine for x and negated cosine for y put spoke 0 at the top.
        const double dx = std::sin(a);
        const double dy = -std::cos(a);
        const double inner = radius * 0.5;
        // The line stops half its width early so that the round cap ends on the circle.
        const double outer = radius - lineWidth / 2;
        painter->drawLine(QPointF(dx * inner, dy * inner), QPointF(dx * outer, dy * outer));
    }
}

}  // namespace kestrovan
