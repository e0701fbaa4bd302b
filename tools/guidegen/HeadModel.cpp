/*
 * Places a turned ellipsoid head on the drawing. The constructor reduces the pose to sines and
 * cosines, turn() applies them to vectors, and draw() turns a point about the pivot, drops its
 * depth and flips y, since the model's y runs up and the drawing's down. Places given in degrees
 * become points and normals, and the turned normal's z tells whether they face the viewer. Flat
 * shapes get matrices; regions and curves come back as drawing points, with hidden parts pushed
 * outwards or cut off.
 */
#include "tools/guidegen/HeadModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovan::guidegen {
namespace {

constexpr double kRadian = std::numbers::pi / 180;

Vec3 operator+(Vec3 p, Vec3 q) { return {p.x + q.x, p.y + q.y, p.z + q.z}; }
Vec3 operator-(Vec3 p, Vec3 q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }
Vec3 operator*(double s, Vec3 p) { return {s * p.x, s * p.y, s * p.z}; }
double dot(Vec3 p, Vec3 q) { return p.x * q.x + p.y * q.y + p.z * q.z; }
Vec3 unit(Vec3 p) { return (1 / std::sqrt(dot(p, p))) * p; }

SurfacePlace lerp(SurfacePlace p, SurfacePlace q, double t) {
    return {p.azimuth + (q.azimuth - p.azimuth) * t, p.elevation + (q.elevation - p.elevation) * t};
}

/// The place at `t` (0..1) along the polyline through `curve`.
SurfacePlace along(const std::vector<SurfacePlace>& curve, double t) {
    // Needs at least two places, as the unsigned size() - 2 below would wrap. With four places, t
    // = 1 gives at = 3; i is held at 2 and the remainder 1 lands on the last place.
    const double at = std::clamp(t, 0.0, 1.0) * static_cast<double>(curve.size() - 1);
    const auto i = std::min(static_cast<std::size_t>(at), curve.size() - 2);
    return lerp(curve[i], curve[i + 1], at - static_cast<double>(i));
}

}  // namespace

HeadModel::HeadModel(HeadPose pose)
    : cosYaw_(std::cos(pose.yaw * kRadian)),
      sinYaw_(std::sin(pose.yaw * kRadian)),
      cosPitch_(std::cos(pose.pitch * kRadian)),
      sinPitch_(std::sin(pose.pitch * kRadian)) {}

// Yaw comes first, then pitch about the viewer's horizontal axis, so a nod tilts the same way on
// the drawing whatever the yaw.
Vec3 HeadModel::turn(Vec3 v) const {
    const double x = v.x * cosYaw_ + v.z * sinYaw_;
    const double z = -v.x * sinYaw_ + v.z * cosYaw_;
    return {x, v.y * cosPitch_ + z * sinPitch_, -v.y * sinPitch_ + z * cosPitch_};
}

Point HeadModel::draw(Vec3 modelPoint) const {
    const Vec3 world = pivot + turn(modelPoint - pivot);
    return {centre.x + world.x, centre.y - world.y};
}

Vec3 HeadModel::surface(SurfacePlace place) {
    const double az = place.azimuth * kRadian;
    const double el = place.elevation * kRadian;
    return {radii.x * std::cos(el) * std::sin(az), radii.y * std::sin(el), radii.z * std::cos(el) * std::cos(az)};
}

// The gradient of the ellipsoid's equation, which differs from the direction of the point itself
// where the radii differ.
Vec3 HeadModel::normal(SurfacePlace place) {
    const Vec3 p = surface(place);
    return unit({p.x / (radii.x * radii.x), p.y / (radii.y * radii.y), p.z / (radii.z * radii.z)});
}

double HeadModel::facing(Vec3 direction) const { return turn(unit(direction)).z; }
double HeadModel::facing(SurfacePlace place) const { return facing(normal(place)); }

GuideFrames::Matrix HeadModel::outline() const {
    // The silhouette of the turned ellipsoid is the image of the unit sphere under the
    // first two rows of turn·diag(radii): an ellipse with matrix S = M·Mᵀ. In drawing axes
    // (y down) its Cholesky factor maps the unit circle onto it.
    const Vec3 ex = turn({radii.x, 0, 0});
    const Vec3 ey = turn({0, radii.y, 0});
    const Vec3 ez = turn({0, 0, radii.z});
    const double sxx = ex.x * ex.x + ey.x * ey.x + ez.x * ez.x;
    const double sxy = -(ex.x * ex.y + ey.x * ey.y + ez.x * ez.y);
    const double syy = ex.y * ex.y + ey.y * ey.y + ez.y * ez.y;
    const double l00 = std::sqrt(sxx);
    const double l10 = sxy / l00;
    const double l11 = std::sqrt(syy - l10 * l10);
    const Point o = draw({0, 0, 0});
    return {l00, l10, 0, l11, o.x, o.y};
}

// The two directions are turned but not moved by the pivot, and their lengths set the shape's
// scale.
GuideFrames::Matrix HeadModel::plane(Vec3 origin, Vec3 across, Vec3 down) const {
    const Point o = draw(origin);
    const Vec3 u = turn(across);
    const Vec3 w = turn(down);
    return {u.x, -u.y, w.x, -w.y, o.x, o.y};
}

GuideFrames::Matrix HeadModel::decal(SurfacePlace place, double lift, bool mirrored) const {
    const double az = place.azimuth * kRadian;
    const double el = place.elevation * kRadian;
    const Vec3 n = normal(place);
    // The change of surface() with azimuth, less its factor cos(el), which would make this a zero
    // vector at the poles.
    const Vec3 east = unit({radii.x * std::cos(az), 0, -radii.z * std::sin(az)});
    const Vec3 rise = unit({-radii.x * std::sin(el) * std::sin(az), radii.y * std::cos(el),
                            -radii.z * std::sin(el) * std::cos(az)});
    // With unequal x and z radii, rise and east need not be perpendicular; removing the shared
    // part keeps decals from being sheared.
    const Vec3 up = unit(rise - dot(rise, east) * east);
    return plane(surface(place) + lift * n, (mirrored ? -1.0 : 1.0) * east, -1.0 * up);
}

std::vector<Point> HeadModel::regionOutline(const std::vector<SurfacePlace>& loop) const {
    const GuideFrames::Matrix sil = outline();
    const double det = sil.a * sil.d - sil.b * sil.c;
    std::vector<Point> out;
    out.reserve(loop.size());
    for (const SurfacePlace& place : loop) {
        Point q = draw(surface(place));
        const double f = facing(place);
        if (f < 0) {
            // Distance from the centre to the silhouette along the point's direction:
            // 1 / |L⁻¹·d| for the unit direction d.
            const double dx = q.x - sil.tx;
            const double dy = q.y - sil.ty;
            const double length = std::hypot(dx, dy);
            const double ux = (sil.d * dx - sil.c * dy) / det / length;
            const double uy = (-sil.b * dx + sil.a * dy) / det / length;
            // Hidden points go outside the silhouette, further the more they face away: facing
            // -0.2 gives 1.09 times the distance. The factor is 1 at facing 0, so a point does not
            // jump as it passes the edge.
            const double reach = 1 / std::hypot(ux, uy) * (1 + 0.45 * -f);
            q = {sil.tx + dx / length * reach, sil.ty + dy / length * reach};
        }
        out.push_back(q);
    }
    return out;
}

std::vector<Point> HeadModel::visibleCurve(const std::vector<SurfacePlace>& curve, int samples,
                                           double minimumSpan) const {
    // Find the longest visible stretch by scanning finely, with the edges placed where the
    // facing crosses zero.
    constexpr int kSteps = 96;
    double bestStart = 0;
    double bestEnd = 0;
    double runStart = -1;
    double previousT = 0;
    double previousFacing = facing(along(curve, 0));
    if (previousFacing >= 0) runStart = 0;
    for (int i = 1; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        const double f = facing(along(curve, t));
        // The zero of a straight line between two samples: facing 0.03 then -0.01 puts it 3/4 of
        // the way through the step. The value is read only when the signs differ, so equal samples
        // do not matter.
        const double crossing = previousT + (t - previousT) * previousFacing / (previousFacing - f);
        if (runStart < 0 && f >= 0) runStart = previousFacing >= 0 ? previousT : crossing;
        if (runStart >= 0 && f < 0) {
            if (crossing - runStart > bestEnd - bestStart) bestStart = runStart, bestEnd = crossing;
            runStart = -1;
        }
        previousT = t;
        previousFacing = f;
    }
    // A stretch still visible at the curve's end has not been closed by the loop.
    if (runStart >= 0 && 1 - runStart > bestEnd - bestStart) bestStart = runStart, bestEnd = 1;

    std::vector<Point> out;
    if (bestEnd - bestStart < minimumSpan) return out;
    for (int i = 0; i < samples; ++i) {
        // Needs at least two samples; 5 give the fractions 0, 1/4, 1/2, 3/4 and 1, so both ends
        // are included.
        const double t = bestStart + (bestEnd - bestStart) * i / (samples - 1);
        out.push_back(draw(surface(along(curve, t))));
    }
    return out;
}

}  // namespace kestrovan::guidegen
