#include "KestrovanLive/screens/qt/GuidePainter.h"

#include "KestrovanLive/guide/GuideCanvas.h"
#include "KestrovanLive/screens/qt/QtColor.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace kestrovan {

namespace {

using Op = GuideFrames::Command::Op;

constexpr double kMiterLimit = 10;
/// Offset curves of a stroke's outline are kept this close to the exact ones, in pixels.
constexpr double kOffsetTolerance = 0.05;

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

/// The largest factor by which `m` stretches a length.
double stretchOf(const GuideFrames::Matrix& m) {
    const double sum = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
    const double det = m.a * m.d - m.b * m.c;
    return std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
}

/// `path` as polygons for filling (each subpath closed by the fill), flattened for
/// `pixels` device pixels per path unit. Qt flattens within about 0.1 to 0.2 units of the
/// space it flattens in; that space is twice the device's.
QPainterPath flattened(const QPainterPath& path, double pixels) {
    const double f = 2 * pixels;
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    const QTransform down = QTransform::fromScale(1 / f, 1 / f);
    for (const QPolygonF& polygon : path.toSubpathPolygons(QTransform::fromScale(f, f))) out.addPolygon(down.map(polygon));
    return out;
}

/// The outline of `path` stroked `width` wide (in path units), as polygons: filled with
/// the path's transform, it is the stroke drawn with that transform. The SVG miter join
/// bevels a corner whose miter passes the limit.
QPainterPath strokeOutline(const QPainterPath& path, double width, bool roundCap, bool roundJoin, double pixels) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(roundCap ? Qt::RoundCap : Qt::FlatCap);
    stroker.setJoinStyle(roundJoin ? Qt::RoundJoin : Qt::SvgMiterJoin);
    stroker.setMiterLimit(kMiterLimit);
    stroker.setCurveThreshold(kOffsetTolerance / pixels);
    return flattened(stroker.createStroke(path), pixels);
}

int flagsOf(bool roundCap, bool roundJoin) { return (roundCap ? 1 : 0) | (roundJoin ? 2 : 0); }

}  // namespace

/// The walk's canvas on a QPainter, with the prepared polygons. Transforms are applied on
/// top of the painter's own (its device pixel ratio, the item's place).
class GuidePainter::Canvas final : public GuideCanvas {
public:
    Canvas(QPainter& painter, const GuidePainter& guide)
        : painter_(painter), guide_(guide), base_(painter.transform()), opacity_(painter.opacity()) {}

    void pushClip(std::size_t pathIndex, const GuideFrames::Path&, const GuideFrames::Matrix& transform) override {
        painter_.save();
        painter_.setTransform(toQTransform(transform) * base_);
        painter_.setClipPath(guide_.paths_[pathIndex], Qt::IntersectClip);
    }

    void popClip() override { painter_.restore(); }

    void fill(std::size_t pathIndex, const GuideFrames::Path&, const GuideFrames::Matrix& transform,
              const Color& color) override {
        painter_.setTransform(toQTransform(transform) * base_);
        painter_.fillPath(guide_.paths_[pathIndex], toQColor(color));
    }

    void stroke(std::size_t pathIndex, const GuideFrames::Path&, const GuideFrames::Matrix& transform,
                const GuideStroke& pen) override {
        painter_.setTransform(toQTransform(transform) * base_);
        // The whole stroke at the element's opacity: its outline is filled once, with the
        // non-zero rule, so where the stroke overlaps itself the colour does not build up.
        painter_.setOpacity(opacity_ * pen.opacity);
        const auto outline = pen.miterLimit == kMiterLimit
                                 ? guide_.strokes_.find({pathIndex, pen.width, flagsOf(pen.roundCap, pen.roundJoin)})
                                 : guide_.strokes_.end();
        if (outline != guide_.strokes_.end()) {
            painter_.fillPath(outline->second, toQColor(pen.color));
        } else {
            // Not prepared (no frame of the animation strokes so): Qt strokes it.
            QPen qpen(toQColor(pen.color), pen.width, Qt::SolidLine, pen.roundCap ? Qt::RoundCap : Qt::FlatCap,
                      pen.roundJoin ? Qt::RoundJoin : Qt::SvgMiterJoin);
            qpen.setMiterLimit(pen.miterLimit);
            painter_.strokePath(guide_.paths_[pathIndex], qpen);
        }
        painter_.setOpacity(opacity_);
    }

private:
    QPainter& painter_;
    const GuidePainter& guide_;
    QTransform base_;
    double opacity_;
};

GuidePainter::GuidePainter(const GuideFrames& frames, double pixelsPerUnit)
    : frames_(&frames), pixelsPerUnit_(pixelsPerUnit > 0 ? pixelsPerUnit : 1) {
    // How far each path is stretched where it is drawn, so that it is flattened finely
    // enough for its largest use.
    std::vector<double> stretch(frames.paths.size(), 0);
    const auto use = [&](std::size_t path, const GuideFrames::Matrix& m) {
        if (path < stretch.size()) stretch[path] = std::max(stretch[path], stretchOf(m));
    };
    for (const GuideFrames::Frame& frame : frames.frames) {
        for (const GuideFrames::Clip& clip : frame.clips) use(clip.path, clip.matrix);
        for (const GuideFrames::Elem& e : frame.elems) use(e.path, e.matrix);
    }
    const auto pixelsOf = [&](std::size_t path) {
        return pixelsPerUnit_ * (stretch[path] > 0 ? stretch[path] : 1);
    };

    std::vector<QPainterPath> curves;
    curves.reserve(frames.paths.size());
    for (const GuideFrames::Path& path : frames.paths) curves.push_back(toPainterPath(path));
    paths_.reserve(curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i) paths_.push_back(flattened(curves[i], pixelsOf(i)));

    for (const GuideFrames::Frame& frame : frames.frames) {
        for (const GuideFrames::Elem& e : frame.elems) {
            if (e.stroke == GuideFrames::Elem::none || e.path >= curves.size() || !(e.strokeWidth > 0)) continue;
            const StrokeKey key{e.path, e.strokeWidth, flagsOf(e.roundCap(), e.roundJoin())};
            if (strokes_.contains(key)) continue;
            strokes_.emplace(key, strokeOutline(curves[e.path], e.strokeWidth, e.roundCap(), e.roundJoin(), pixelsOf(e.path)));
        }
    }
}

bool GuidePainter::suits(double pixelsPerUnit) const {
    return pixelsPerUnit >= pixelsPerUnit_ / 2 && pixelsPerUnit <= pixelsPerUnit_ * 1.25;
}

double GuidePainter::pixelsPerUnitFor(const GuideFrames& frames, QSizeF size, double devicePixelRatio) {
    return guideFit(frames.width, frames.height, size.width(), size.height()).a * devicePixelRatio;
}

void GuidePainter::paint(QPainter& painter, std::int64_t frameNumber, std::span<const Color> palette,
                         QSizeF size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    Canvas canvas(painter, *this);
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
