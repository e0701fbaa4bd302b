#pragma once
// Building paths for the guide: commands, smooth curves through points, circles and arcs,
// and the rounding that keeps the written numbers exact and the output reproducible.

#include "KestrovanLive/guide/GuideFrames.h"
#include "tools/guidegen/HeadModel.h"

#include <vector>

namespace kestrovan::guidegen {

/// Coordinates are written in steps of this many drawing units.
inline constexpr double kCoordinateStep = 1.0 / 16;
/// The linear part of a matrix is written in steps of this.
inline constexpr double kScaleStep = 1.0 / 1024;

/// `value` rounded to the nearest multiple of `step` (a power of two, so exact in f32).
double quantise(double value, double step);
/// A matrix with its entries rounded as the file keeps them.
GuideFrames::Matrix quantise(const GuideFrames::Matrix& m);

/// Appends commands with coordinates rounded to `step` (finer for paths drawn scaled up).
class PathBuilder {
public:
    explicit PathBuilder(double step = kCoordinateStep) : step_(step) {}
    PathBuilder& move(double x, double y);
    PathBuilder& line(double x, double y);
    PathBuilder& curve(double c1x, double c1y, double c2x, double c2y, double x, double y);
    PathBuilder& close();
    GuideFrames::Path path() const { return path_; }

private:
    double step_;
    GuideFrames::Path path_;
};

/// A smooth closed curve through `points` (Catmull-Rom, as cubic Béziers).
GuideFrames::Path smoothLoop(const std::vector<Point>& points);
/// A smooth open curve through `points`; empty for fewer than two points.
GuideFrames::Path smoothCurve(const std::vector<Point>& points);
/// The unit circle about the origin, four cubics.
GuideFrames::Path unitCircle();
/// An arc of the unit circle from `fromDegrees` to `toDegrees` (y down, clockwise on
/// screen), in cubics of at most 45 degrees. With `joinTo`, the arc continues the current
/// subpath with a line instead of starting one.
void appendArc(PathBuilder& builder, double cx, double cy, double radius, double fromDegrees, double toDegrees,
               bool joinTo);

}  // namespace kestrovan::guidegen
