/*
 * Builds outlines from moves, lines, cubics and closes, measures and reverses their winding, and
 * scales them into a rectangle. A path is one flat list of elements; the winding code cuts it into
 * subpaths at each move, takes a signed area from a polygon and rebuilds a subpath backwards where
 * needed. The drawing and adding methods append to the path they are called on, while transformed
 * and reversed return a new one. fitPath takes scale and offset from fitDesign and applies them
 * through transformed.
 */
#include "KestrovanLive/screens/logic/VectorPath.h"

#include <algorithm>

namespace kestrovan {
namespace {

// The control distance of a cubic quarter circle of radius 1.
constexpr double kQuarter = 0.5522847498307936;

// The four weights sum to 1. At t = 0 only p0 counts and at t = 1 only p3, so the curve meets both
// of its ends.
PathPoint cubicAt(PathPoint p0, PathPoint c1, PathPoint c2, PathPoint p3, double t) {
    const double u = 1 - t;
    const double a = u * u * u;
    const double b = 3 * u * u * t;
    const double c = 3 * u * t * t;
    const double d = t * t * t;
    return {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y};
}

// The elements of one subpath (a move and what follows up to the next move).
std::vector<std::vector<VectorPath::Element>> splitSubpaths(const std::vector<VectorPath::Element>& elements) {
    std::vector<std::vector<VectorPath::Element>> subpaths;
    for (const auto& e : elements) {
        // A list that does not begin with a move still opens a subpath here, which keeps back()
        // valid.
        if (e.op == VectorPath::Op::move || subpaths.empty()) subpaths.emplace_back();
        subpaths.back().push_back(e);
    }
    return subpaths;
}

// Sums the cross products of neighbouring corners, which is twice the signed area. The corners
// (0,0), (2,0), (2,1), (0,1) give 0 + 2 + 2 + 0 = 4, so the area is 2, positive for a clockwise
// turn with y down.
double areaOf(const std::vector<VectorPath::Element>& subpath) {
    std::vector<PathPoint> polygon;
    for (const auto& e : subpath) {
        switch (e.op) {
            case VectorPath::Op::move:
            case VectorPath::Op::line: polygon.push_back(e.points[0]); break;
            case VectorPath::Op::cubic: {
                // This is a copy, not a reference, because the pushes below can reallocate the
                // polygon.
                const PathPoint from = polygon.empty() ? PathPoint{} : polygon.back();
                for (int i = 1; i <= 16; ++i)
                    polygon.push_back(cubicAt(from, e.points[0], e.points[1], e.points[2], i / 16.0));
                break;
            }
            case VectorPath::Op::close: break;
        }
    }
    double twice = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const PathPoint& a = polygon[i];
        // The modulo joins the last point to the first, so an open subpath is measured as if
        // closed. An empty polygon never gets here and has area 0.
        const PathPoint& b = polygon[(i + 1) % polygon.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

// One subpath run backwards: the same outline from its last point to its first.
std::vector<VectorPath::Element> reverseSubpath(const std::vector<VectorPath::Element>& subpath) {
    using Op = VectorPath::Op;
    // Only a close at the very end counts, and it is put back at the end of the reversed subpath.
    const bool closed = !subpath.empty() && subpath.back().op == Op::close;
    // The points where each segment starts, and the segments themselves.
    std::vector<PathPoint> starts;
    std::vector<VectorPath::Element> segments;
    PathPoint at{};
    for (const auto& e : subpath) {
        if (e.op == Op::move) {
            at = e.points[0];
        } else if (e.op == Op::line || e.op == Op::cubic) {
            // starts[i] is where segments[i] begins, and therefore where it ends once reversed;
            // the two lists must grow together.
            starts.push_back(at);
            segments.push_back(e);
            at = e.op == Op::line ? e.points[0] : e.points[2];
        }
    }
    std::vector<VectorPath::Element> out;
    // After the loop, at holds the last point reached. A, line to B, line to C, close becomes C,
    // line to B, line to A, close: the closing edge from C to A now runs from A to C.
    out.push_back({Op::move, {at}});
    for (std::size_t i = segments.size(); i-- > 0;) {
        const auto& s = segments[i];
        if (s.op == Op::line) {
            out.push_back({Op::line, {starts[i]}});
        } else {
            // Run backwards, a cubic meets its second control first, so the controls swap places.
            out.push_back({Op::cubic, {s.points[1], s.points[0], starts[i]}});
        }
    }
    if (closed) out.push_back({Op::close, {}});
    return out;
}

}  // namespace

void VectorPath::moveTo(double x, double y) { elements_.push_back({Op::move, {PathPoint{x, y}}}); }

void VectorPath::lineTo(double x, double y) { elements_.push_back({Op::line, {PathPoint{x, y}}}); }

void VectorPath::cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    elements_.push_back({Op::cubic, {PathPoint{c1x, c1y}, PathPoint{c2x, c2y}, PathPoint{x, y}}});
}

void VectorPath::close() { elements_.push_back({Op::close, {}}); }

void VectorPath::add(const VectorPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

void VectorPath::addTurned(const VectorPath& other, Turn turn) {
    for (const auto& subpath : splitSubpaths(other.elements_)) {
        const double area = areaOf(subpath);
        const bool clockwise = area > 0;
        // Asking for counterClockwise with an area of 4 compares false with true and flips the
        // subpath. A zero area counts as not clockwise, so it is reversed when clockwise is asked
        // for.
        const bool flip = (turn == Turn::clockwise) != clockwise;
        // One branch yields a value, so the whole expression is a temporary, and the const
        // reference keeps it alive through the insert.
        const auto& part = flip ? reverseSubpath(subpath) : subpath;
        elements_.insert(elements_.end(), part.begin(), part.end());
    }
}

// With positive radii the quarters pass the right, bottom, left and top points in that order,
// which is clockwise on screen and gives a positive area.
VectorPath VectorPath::ellipse(double cx, double cy, double rx, double ry) {
    const double kx = rx * kQuarter;
    const double ky = ry * kQuarter;
    VectorPath p;
    p.moveTo(cx + rx, cy);
    p.cubicTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    p.cubicTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    p.cubicTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    p.cubicTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    p.close();
    return p;
}

VectorPath VectorPath::roundedRect(double x, double y, double width, double height, double radius) {
    // A radius of 30 on a 40 x 20 rectangle becomes 10. Width and height must not be negative,
    // since clamp needs its upper bound to be no less than its lower one.
    const double r = std::clamp(radius, 0.0, std::min(width, height) / 2);
    const double k = r * kQuarter;
    const double right = x + width;
    const double bottom = y + height;
    VectorPath p;
    p.moveTo(x + r, y);
    p.lineTo(right - r, y);
    p.cubicTo(right - r + k, y, right, y + r - k, right, y + r);
    p.lineTo(right, bottom - r);
    p.cubicTo(right, bottom - r + k, right - r + k, bottom, right - r, bottom);
    p.lineTo(x + r, bottom);
    p.cubicTo(x + r - k, bottom, x, bottom - r + k, x, bottom - r);
    p.lineTo(x, y + r);
    p.cubicTo(x, y + r - k, x + r - k, y, x + r, y);
    p.close();
    return p;
}

// For a path that begins without a move, subpathAreas returns one entry more than this count.
int VectorPath::subpathCount() const {
    return static_cast<int>(std::count_if(elements_.begin(), elements_.end(), [](const Element& e) { return e.op == Op::move; }));
}

std::vector<double> VectorPath::subpathAreas() const {
    std::vector<double> areas;
    for (const auto& subpath : splitSubpaths(elements_)) areas.push_back(areaOf(subpath));
    return areas;
}

// A uniform scale multiplies the areas by its square, so any scale other than 0 keeps the winding.
VectorPath VectorPath::transformed(double scale, double dx, double dy) const {
    VectorPath out = *this;
    for (auto& e : out.elements_)
        for (auto& p : e.points) p = {dx + scale * p.x, dy + scale * p.y};
    return out;
}

VectorPath VectorPath::reversed() const {
    VectorPath out;
    for (const auto& subpath : splitSubpaths(elements_)) {
        const auto part = reverseSubpath(subpath);
        out.elements_.insert(out.elements_.end(), part.begin(), part.end());
    }
    return out;
}

DesignFit fitDesign(DesignSpace space, PathRect rect) {
    // Written as negated comparisons, the test also catches NaN sizes, and it keeps the divisions
    // below from dividing by zero.
    if (!(space.width > 0) || !(space.height > 0)) return {0, rect.x + rect.width / 2, rect.y + rect.height / 2};
    // The tighter side sets the scale: a 100 x 50 space in a 200 x 200 rectangle at the origin
    // gets min(2, 4) = 2, dx = 0 and dy = 50. A negative rectangle size gives scale 0.
    const double s = std::max(0.0, std::min(rect.width / space.width, rect.height / space.height));
    return {s, rect.x + (rect.width - space.width * s) / 2, rect.y + (rect.height - space.height * s) / 2};
}

VectorPath fitPath(const VectorPath& design, DesignSpace space, PathRect rect) {
    const DesignFit fit = fitDesign(space, rect);
    return design.transformed(fit.scale, fit.dx, fit.dy);
}

}  // namespace kestrovan
