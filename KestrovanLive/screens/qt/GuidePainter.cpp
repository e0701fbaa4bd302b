#include "KestrovanLive/screens/qt/GuidePainter.h"

#include "KestrovanLive/guide/GuideCanvas.h"
#include "KestrovanLive/screens/qt/QtColor.h"

#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>

namespace kestrovan {

namespace {

using Op = GuideFrames::Command::Op;

QPainterPath toPainterPath(const GuideFrames::Path& path) {
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (const GuideFrames::Command& c : path) {
        switch (c.op) {
            case Op::move: out.moveTo(c.v[0], c.v[1]); break;
            case Op::line: out.lineTo(c.v[0], c.v[1]); break;
            case Op::curve: out.cubicTo(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]); break;
            case Op::close: out.closeSubpath(); break;
        }
    }
    return out;
}

QTransform toQTransform(const GuideFrames::Matrix& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }

/// The walk's canvas on a QPainter, with the converted paths. Transforms are applied on
/// top of the painter's own (its device pixel ratio, the item's place).
class PainterCanvas final : public GuideCanvas {
public:
    PainterCanvas(QPainter& painter, const std::vector<QPainterPath>& paths)
        : painter_(painter), paths_(paths), base_(painter.transform()), opacity_(painter.opacity()) {}

    void pushClip(std::size_t pathIndex, const GuideFrames::Path&, const GuideFrames::Matrix& transform) override {
        painter_.save();
        painter_.setTransform(toQTransform(transform) * base_);
        painter_.setClipPath(paths_[pathIndex], Qt::IntersectClip);
    }

    void popClip() override { painter_.restore(); }

    void fill(std::size_t pathIndex, const GuideFrames::Path&, const GuideFrames::Matrix& transform,
              const Color& color) override {
        painter_.setTransform(toQTransform(transform) * base_);
        painter_.fillPath(paths_[pathIndex], toQColor(color));
    }

    void stroke(std::size_t pathIndex, const GuideFrames::Path&, const GuideFrames::Matrix& transform,
                const GuideStroke& pen) override {
        painter_.setTransform(toQTransform(transform) * base_);
        // The SVG miter join bevels a corner whose miter passes the limit.
        QPen qpen(toQColor(pen.color), pen.width, Qt::SolidLine, pen.roundCap ? Qt::RoundCap : Qt::FlatCap,
                  pen.roundJoin ? Qt::RoundJoin : Qt::SvgMiterJoin);
        qpen.setMiterLimit(pen.miterLimit);
        // The whole stroke at the element's opacity: it is filled as one outline, so where
        // the stroke overlaps itself the colour does not build up.
        painter_.setOpacity(opacity_ * pen.opacity);
        painter_.strokePath(paths_[pathIndex], qpen);
        painter_.setOpacity(opacity_);
    }

private:
    QPainter& painter_;
    const std::vector<QPainterPath>& paths_;
    QTransform base_;
    double opacity_;
};

}  // namespace

GuidePainter::GuidePainter(const GuideFrames& frames) : frames_(&frames) {
    paths_.reserve(frames.paths.size());
    for (const GuideFrames::Path& path : frames.paths) paths_.push_back(toPainterPath(path));
}

void GuidePainter::paint(QPainter& painter, std::int64_t frameNumber, std::span<const Color> palette,
                         QSizeF size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    PainterCanvas canvas(painter, paths_);
    drawGuideFrame(*frames_, frameNumber, palette, size.width(), size.height(), canvas);
    painter.restore();
}

void paintGuideFallback(QPainter& painter, QSizeF size, const QColor& face, const QColor& skin, const QColor& accent) {
    constexpr double frameWidth = 108;
    constexpr double frameHeight = 146;
    constexpr double inset = 26;
    const QRectF frame((size.width() - frameWidth) / 2, (size.height() - frameHeight) / 2, frameWidth, frameHeight);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawEllipse(frame);

    // A person, head and shoulders, in a 20 × 22 design box fitted into the inset frame.
    QPainterPath person;
    person.setFillRule(Qt::WindingFill);
    person.addEllipse(QPointF(10, 5.5), 5.5, 5.5);
    person.moveTo(0, 22);
    person.lineTo(0, 19.5);
    person.cubicTo(0, 15.2, 4.4, 12.6, 10, 12.6);
    person.cubicTo(15.6, 12.6, 20, 15.2, 20, 19.5);
    person.lineTo(20, 22);
    person.closeSubpath();
    const QRectF space = frame.adjusted(inset, inset, -inset, -inset);
    const double s = std::min(space.width() / 20, space.height() / 22);
    painter.save();
    painter.translate(space.center().x() - 10 * s, space.center().y() - 11 * s);
    painter.scale(s, s);
    painter.fillPath(person, skin);
    painter.restore();

    painter.setPen(QPen(accent, 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(frame);
    painter.restore();
}

}  // namespace kestrovan
