#pragma once
// Outlines of straight and cubic segments, drawn in a small design space and fitted into
// any rectangle: the screens' own artwork.

#include <array>
#include <vector>

namespace kestrovan {

struct PathPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

/// A rectangle with its origin at the top left, y growing downwards.
struct PathRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

/// The size of the space an outline is drawn in, in design units.
struct DesignSpace {
    double width = 0;
    double height = 0;
};

/// Which way a closed subpath turns on screen (y growing downwards).
enum class Turn { clockwise, counterClockwise };

/// A path: subpaths that each start with a move and may end with a close.
class VectorPath {
public:
    enum class Op { move, line, cubic, close };

    /// `move` and `line` use `points[0]`; `cubic` the controls `points[0]`, `points[1]` and
    /// the end `points[2]`; `close` none.
    struct Element {
        Op op = Op::close;
        std::array<PathPoint, 3> points{};
    };

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void close();

    /// Appends the closed subpaths of `other`, each turned to `turn` (reversed when it
    /// turns the other way), so that outlines and the holes inside them wind oppositely.
    void addTurned(const VectorPath& other, Turn turn);
    /// Appends `other` as it is.
    void add(const VectorPath& other);

    /// A closed ellipse of four cubic quarters, starting at its rightmost point.
    static VectorPath ellipse(double cx, double cy, double rx, double ry);
    /// A closed rectangle with corners rounded to `radius` (at most half the shorter side).
    static VectorPath roundedRect(double x, double y, double width, double height, double radius);

    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    /// The number of subpaths (moves).
    int subpathCount() const;

    /// The signed area of each subpath, closed or not, its cubics followed through 16 points:
    /// positive when it turns clockwise on screen, negative when counter-clockwise.
    std::vector<double> subpathAreas() const;

    /// The same path with every point p at (dx + scale * p.x, dy + scale * p.y).
    VectorPath transformed(double scale, double dx, double dy) const;
    /// The same path with each subpath's direction reversed.
    VectorPath reversed() const;

private:
    std::vector<Element> elements_;
};

/// Where the fitting rule puts a design space into a rectangle: a uniform scale and the
/// offset that centres the scaled space.
struct DesignFit {
    double scale = 0;
    double dx = 0;
    double dy = 0;

    PathPoint apply(PathPoint p) const { return {dx + scale * p.x, dy + scale * p.y}; }
};

/// The fitting rule: s = min(rect.width / W, rect.height / H); the space scaled by s is
/// centred in `rect`, with equal margins on the two sides that have room to spare. A
/// zero-sized rectangle gives scale 0, every point on its centre.
DesignFit fitDesign(DesignSpace space, PathRect rect);

/// `design` (drawn in `space`) fitted into `rect`.
VectorPath fitPath(const VectorPath& design, DesignSpace space, PathRect rect);

}  // namespace kestrovan
