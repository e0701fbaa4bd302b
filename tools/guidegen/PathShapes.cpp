/*
 * Builds guide paths from points, arcs and single commands, rounding every number on its way in.
 * All shapes go through `PathBuilder`, which rounds each coordinate to its own step as it appends
 * the command. The two smooth curves share one Catmull-Rom conversion, and the unit circle is a
 * full arc. A cubic stores no start point, so the builder's last point must already be where the
 * next piece begins.
 */
#include "tools/guidegen/PathShapes.h"

#include <cmath>
#include <numbers>

namespace kestrovan::guidegen {

double quantise(double value, double step) {
    // -0.02 in steps of 1/16 rounds to -0.0, which compares equal to 0 and is returned as plain 0,
    // so equal values also have equal bits.
    const double q = std::round(value / step) * step;
    return q == 0 ? 0 : q;  // no negative zero
}

GuideFrames::Matrix quantise(const GuideFrames::Matrix& m) {
    return {quantise(m.a, kScaleStep), quantise(m.b, kScaleStep), quantise(m.c, kScaleStep),
            quantise(m.d, kScaleStep), quantise(m.tx, kCoordinateStep), quantise(m.ty, kCoordinateStep)};
}

PathBuilder& PathBuilder::move(double x, double y) {
    path_.push_back({GuideFrames::Command::Op::move,
                     {quantise(x, step_), quantise(y, step_), 0, 0, 0, 0}});
    return *this;
}

PathBuilder& PathBuilder::line(double x, double y) {
    path_.push_back({GuideFrames::Command::Op::line,
                     {quantise(x, step_), quantise(y, step_), 0, 0, 0, 0}});
    return *this;
}

PathBuilder& PathBuilder::curve(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    const auto q = [this](double v) { return quantise(v, step_); };
    path_.push_back({GuideFrames::Command::Op::curve, {q(c1x), q(c1y), q(c2x), q(c2y), q(x), q(y)}});
    return *this;
}

PathBuilder& PathBuilder::close() {
    path_.push_back({GuideFrames::Command::Op::close, {}});
    return *this;
}

namespace {

void catmullRom(PathBuilder& b, const Point& p0, const Point& p1, const Point& p2, const Point& p3) {
    // The tangent at p1 is (p2 - p0) / 2 and a Bézier handle is a third of it, hence the 6. With x
    // at 0, 6, 12 and 18 the handles land on 8 and 10.
    b.curve(p1.x + (p2.x - p0.x) / 6, p1.y + (p2.y - p0.y) / 6, p2.x - (p3.x - p1.x) / 6, p2.y - (p3.y - p1.y) / 6,
            p2.x, p2.y);
}

}  // namespace

GuideFrames::Path smoothLoop(const std::vector<Point>& points) {
    PathBuilder b;
    const std::size_t n = points.size();
    if (n < 3) return b.path();
    b.move(points[0].x, points[0].y);
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero. The
        // last piece ends on the first point.
        catmullRom(b, points[(i + n - 1) % n], points[i], points[(i + 1) % n], points[(i + 2) % n]);
    }
    return b.close().path();
}

GuideFrames::Path smoothCurve(const std::vector<Point>& points) {
    PathBuilder b;
    const std::size_t n = points.size();
    if (n < 2) return b.path();
    b.move(points[0].x, points[0].y);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // An end point stands in for its own missing neighbour.
        const Point& before = i == 0 ? points[0] : points[i - 1];
        const Point& after = i + 2 < n ? points[i + 2] : points[n - 1];
        catmullRom(b, before, points[i], points[i + 1], after);
    }
    return b.path();
}

GuideFrames::Path unitCircle() {
    // At radius 1 the coarser default step would turn 0.7071 into 0.6875.
    PathBuilder b(kScaleStep);
    appendArc(b, 0, 0, 1, 0, 360, false);
    return b.close().path();
}

void appendArc(PathBuilder& b, double cx, double cy, double radius, double fromDegrees, double toDegrees,
               bool joinTo) {
    constexpr double kRadian = std::numbers::pi / 180;
    const double sweep = toDegrees - fromDegrees;
    // The small subtraction stops rounding noise from adding a piece; the minimum of 1 avoids
    // dividing by zero for an empty sweep.
    const int parts = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / 45 - 1e-9)));
    const double step = sweep / parts * kRadian;
    // Handle length for one piece, about 0.265 of the radius at 45 degrees; it turns negative with
    // a backward sweep.
    const double k = 4.0 / 3 * std::tan(step / 4) * radius;
    double t = fromDegrees * kRadian;
    const double x0 = cx + radius * std::cos(t);
    const double y0 = cy + radius * std::sin(t);
    if (joinTo) {
        b.line(x0, y0);
    } else {
        b.move(x0, y0);
    }
    for (int i = 0; i < parts; ++i) {
        const double u = t + step;
        b.curve(cx + radius * std::cos(t) - k * std::sin(t), cy + radius * std::sin(t) + k * std::cos(t),
                cx + radius * std::cos(u) + k * std::sin(u), cy + radius * std::sin(u) - k * std::cos(u),
                cx + radius * std::cos(u), cy + radius * std::sin(u));
        t = u;
    }
}

}  // namespace kestrovan::guidegen
