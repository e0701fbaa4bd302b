#include "KestrovanLive/screens/logic/GateArtwork.h"

#include <cmath>
#include <numbers>

namespace kestrovan {
namespace {

// The half-turn end cap of a bar of width 2r: a half circle from the bar's one side to its
// other through the point `r` beyond the end along the direction (ux, uy).
void capTo(VectorPath& p, PathPoint from, PathPoint to, double ux, double uy) {
    constexpr double k = 0.5522847498307936;
    const double r = std::hypot(to.x - from.x, to.y - from.y) / 2;
    const PathPoint mid{(from.x + to.x) / 2 + ux * r, (from.y + to.y) / 2 + uy * r};
    const double hx = (to.x - from.x) / 2;  // half the way across, as long as the radius
    const double hy = (to.y - from.y) / 2;
    p.cubicTo(from.x + ux * r * k, from.y + uy * r * k, mid.x - hx * k, mid.y - hy * k, mid.x, mid.y);
    p.cubicTo(mid.x + hx * k, mid.y + hy * k, to.x + ux * r * k, to.y + uy * r * k, to.x, to.y);
}

// The top-left scan bracket: an L from the corner (2, 2), arms 3 long and 0.75 thick, the
// outer corner rounded, both ends rounded.
VectorPath scanBracket() {
    constexpr double k = 0.5522847498307936;
    constexpr double edge = 2;
    constexpr double t = 0.75;
    constexpr double end = edge + 3 - t / 2;  // where each arm's round end starts
    VectorPath p;
    p.moveTo(edge, end);
    p.lineTo(edge, edge + t);
    p.cubicTo(edge, edge + t - t * k, edge + t - t * k, edge, edge + t, edge);
    p.lineTo(end, edge);
    capTo(p, {end, edge}, {end, edge + t}, 1, 0);
    p.lineTo(edge + t, edge + t);
    p.lineTo(edge + t, end);
    capTo(p, {edge + t, end}, {edge, end}, 0, 1);
    p.close();
    return p;
}

// `p` turned by `quarters` quarter turns clockwise about (cx, cy) (turning keeps the
// direction a subpath winds in).
VectorPath turned(const VectorPath& p, int quarters, double cx, double cy) {
    VectorPath out;
    auto turn = [&](PathPoint q) {
        PathPoint r = q;
        for (int i = 0; i < quarters; ++i) r = {cx - (r.y - cy), cy + (r.x - cx)};
        return r;
    };
    for (const auto& e : p.elements()) {
        switch (e.op) {
            case VectorPath::Op::move: {
                const auto q = turn(e.points[0]);
                out.moveTo(q.x, q.y);
                break;
            }
            case VectorPath::Op::line: {
                const auto q = turn(e.points[0]);
                out.lineTo(q.x, q.y);
                break;
            }
            case VectorPath::Op::cubic: {
                const auto a = turn(e.points[0]);
                const auto b = turn(e.points[1]);
                const auto c = turn(e.points[2]);
                out.cubicTo(a.x, a.y, b.x, b.y, c.x, c.y);
                break;
            }
            case VectorPath::Op::close: out.close(); break;
        }
    }
    return out;
}

VectorPath polygon(std::initializer_list<PathPoint> points) {
    VectorPath p;
    bool first = true;
    for (const auto& q : points) {
        if (first)
            p.moveTo(q.x, q.y);
        else
            p.lineTo(q.x, q.y);
        first = false;
    }
    p.close();
    return p;
}

const VectorPath& markDesign() {
    static const VectorPath design = [] {
        VectorPath figure;
        // A "K" whose upper arm sweeps up like a wing: the stem, the arm, the leg.
        figure.moveTo(8, 8);
        figure.lineTo(34, 8);
        figure.lineTo(34, 44);
        figure.cubicTo(56, 34, 74, 14, 98, 8);
        figure.lineTo(130, 8);
        figure.cubicTo(104, 22, 84, 38, 64, 54);
        figure.lineTo(132, 111);
        figure.lineTo(100, 111);
        figure.lineTo(34, 57);
        figure.lineTo(34, 111);
        figure.lineTo(8, 111);
        figure.close();
        VectorPath p;
        p.addTurned(figure, Turn::clockwise);
        // Three dots rising to the right, the path of the bird.
        p.addTurned(VectorPath::ellipse(152, 99, 10, 10), Turn::clockwise);
        p.addTurned(VectorPath::ellipse(174, 77, 8.5, 8.5), Turn::clockwise);
        p.addTurned(VectorPath::ellipse(192, 56, 7, 7), Turn::clockwise);
        return p;
    }();
    return design;
}

const VectorPath& scanDesign() {
    static const VectorPath design = [] {
        VectorPath p;
        const VectorPath bracket = scanBracket();
        for (int q = 0; q < 4; ++q) p.addTurned(turned(bracket, q, 8, 8), Turn::clockwise);
        // The face: a ring (its inside a hole), two eyes and a smile.
        p.addTurned(VectorPath::ellipse(8, 8.2, 4.1, 4.1), Turn::clockwise);
        p.addTurned(VectorPath::ellipse(8, 8.2, 3.35, 3.35), Turn::counterClockwise);
        p.addTurned(VectorPath::ellipse(6.75, 7.4, 0.55, 0.55), Turn::clockwise);
        p.addTurned(VectorPath::ellipse(9.25, 7.4, 0.55, 0.55), Turn::clockwise);
        VectorPath smile;
        smile.moveTo(6.1, 9.05);
        smile.cubicTo(6.9, 10.55, 9.1, 10.55, 9.9, 9.05);
        smile.cubicTo(9.95, 8.95, 9.8, 8.85, 9.7, 8.95);
        smile.cubicTo(8.9, 9.85, 7.1, 9.85, 6.3, 8.95);
        smile.cubicTo(6.2, 8.85, 6.05, 8.95, 6.1, 9.05);
        smile.close();
        p.addTurned(smile, Turn::clockwise);
        return p;
    }();
    return design;
}

const VectorPath& mobileDesign() {
    static const VectorPath design = [] {
        VectorPath p;
        // The body, 8.75 x 13.75 centred; the screen and the two bands are holes.
        p.addTurned(VectorPath::roundedRect(3.625, 1.125, 8.75, 13.75, 2), Turn::clockwise);
        p.addTurned(VectorPath::roundedRect(4.5, 3.5, 7, 9, 0.6), Turn::counterClockwise);
        p.addTurned(VectorPath::roundedRect(6.75, 2.0, 2.5, 0.75, 0.375), Turn::counterClockwise);
        p.addTurned(VectorPath::roundedRect(6.5, 13.25, 3, 0.75, 0.375), Turn::counterClockwise);
        return p;
    }();
    return design;
}

const VectorPath& sunglassesDesign() {
    static const VectorPath design = [] {
        VectorPath frame;
        // Temples and the top of the frame, then the right lens, the bridge, the left lens.
        frame.moveTo(0.25, 5.6);
        frame.lineTo(16.25, 5.6);
        frame.lineTo(16.25, 6.4);
        frame.lineTo(15.6, 6.4);
        frame.cubicTo(15.6, 9.5, 14.6, 11.2, 12.4, 11.2);
        frame.cubicTo(10.2, 11.2, 9.2, 9.5, 9.2, 6.9);
        frame.cubicTo(8.9, 6.45, 7.6, 6.45, 7.3, 6.9);
        frame.cubicTo(7.3, 9.5, 6.3, 11.2, 4.1, 11.2);
        frame.cubicTo(1.9, 11.2, 0.9, 9.5, 0.9, 6.4);
        frame.lineTo(0.25, 6.4);
        frame.close();
        VectorPath p;
        p.addTurned(frame, Turn::clockwise);
        // Two slanted glints in each lens.
        for (double shift : {0.0, 8.1}) {
            p.addTurned(polygon({{2.3 + shift, 9.1}, {3.1 + shift, 9.1}, {4.7 + shift, 7.3}, {3.9 + shift, 7.3}}),
                        Turn::counterClockwise);
            p.addTurned(polygon({{3.9 + shift, 9.8}, {4.45 + shift, 9.8}, {5.75 + shift, 8.3}, {5.2 + shift, 8.3}}),
                        Turn::counterClockwise);
        }
        return p;
    }();
    return design;
}

const VectorPath& strikeDesign() {
    static const VectorPath design = [] {
        VectorPath p;
        p.moveTo(TipSunglasses::strikeFrom.x, TipSunglasses::strikeFrom.y);
        p.lineTo(TipSunglasses::strikeTo.x, TipSunglasses::strikeTo.y);
        return p;
    }();
    return design;
}

const VectorPath& sunDesign() {
    static const VectorPath design = [] {
        VectorPath p;
        p.addTurned(VectorPath::ellipse(8, 8, 3.1, 3.1), Turn::clockwise);
        // Eight rays: bars 1.3 wide from 4.7 to 7.2 from the centre, with round ends.
        for (int i = 0; i < 8; ++i) {
            const double a = i * std::numbers::pi / 4;
            const double ux = std::cos(a);
            const double uy = std::sin(a);
            const double half = 0.65;
            const PathPoint inner{8 + ux * 4.7, 8 + uy * 4.7};
            const PathPoint outer{8 + ux * 7.2, 8 + uy * 7.2};
            VectorPath ray;
            ray.moveTo(inner.x - uy * half, inner.y + ux * half);
            ray.lineTo(outer.x - uy * half, outer.y + ux * half);
            capTo(ray, {outer.x - uy * half, outer.y + ux * half}, {outer.x + uy * half, outer.y - ux * half}, ux, uy);
            ray.lineTo(inner.x + uy * half, inner.y - ux * half);
            capTo(ray, {inner.x + uy * half, inner.y - ux * half}, {inner.x - uy * half, inner.y + ux * half}, -ux, -uy);
            ray.close();
            p.addTurned(ray, Turn::clockwise);
        }
        return p;
    }();
    return design;
}

const VectorPath& pinDesign() {
    static const VectorPath design = [] {
        // The pin: a circle of radius 7 about (12, 9.5) drawn to a point at (12, 21.5).
        VectorPath pin;
        pin.moveTo(12, 21.5);
        pin.cubicTo(9.2, 18.6, 5, 14.2, 5, 9.5);
        pin.cubicTo(5, 5.6, 8.1, 2.5, 12, 2.5);
        pin.cubicTo(15.9, 2.5, 19, 5.6, 19, 9.5);
        pin.cubicTo(19, 14.2, 14.8, 18.6, 12, 21.5);
        pin.close();
        VectorPath p;
        p.addTurned(pin, Turn::clockwise);
        p.addTurned(VectorPath::ellipse(12, 9.5, 2.7, 2.7), Turn::counterClockwise);
        // The ground: a flat ring around the pin's point.
        p.addTurned(VectorPath::ellipse(12, 22.5, 10, 3.6), Turn::clockwise);
        p.addTurned(VectorPath::ellipse(12, 22.5, 8.4, 2.2), Turn::counterClockwise);
        return p;
    }();
    return design;
}

}  // namespace

VectorPath KestrovanMarkShape::path(PathRect rect) const { return fitPath(markDesign(), designSpace, rect); }

VectorPath TipScan::path(PathRect rect) const {
    return stroked ? VectorPath() : fitPath(scanDesign(), designSpace, rect);
}

VectorPath TipMobile::path(PathRect rect) const {
    return stroked ? VectorPath() : fitPath(mobileDesign(), designSpace, rect);
}

VectorPath TipSunglasses::path(PathRect rect) const {
    return fitPath(stroked ? strikeDesign() : sunglassesDesign(), designSpace, rect);
}

VectorPath SunSymbol::path(PathRect rect) const { return fitPath(sunDesign(), designSpace, rect); }

VectorPath LocationPinSymbol::path(PathRect rect) const { return fitPath(pinDesign(), designSpace, rect); }

}  // namespace kestrovan
