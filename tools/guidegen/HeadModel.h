#pragma once
// The guide's head in 3-D: an ellipsoid that turns about a pivot at the top of the neck,
// seen straight on (orthographic projection). Features are flat decals on its surface,
// which project exactly to an affine image of their 2-D shape; regions of the surface
// project to outlines that follow the head's silhouette.

#include "KestrovanLive/guide/GuideFrames.h"

#include <vector>

namespace kestrovan::guidegen {

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
};

/// A point in drawing units (x right, y down).
struct Point {
    double x = 0;
    double y = 0;
};

/// A place on the head's surface: azimuth (0 faces the viewer, positive towards the
/// viewer's right) and elevation (positive up), in degrees.
struct SurfacePlace {
    double azimuth = 0;
    double elevation = 0;
};

/// How the head is turned: yaw positive brings the face towards the viewer's right, pitch
/// positive lifts it; both in degrees.
struct HeadPose {
    double yaw = 0;
    double pitch = 0;
};

class HeadModel {
public:
    /// Half-width, half-height and half-depth of the head, in drawing units.
    static constexpr Vec3 radii{80, 96, 86};
    /// Where the head's centre is drawn when the head looks straight ahead.
    static constexpr Point centre{167, 150};
    /// The pivot of every turn, relative to the head's centre (model axes: x right, y up,
    /// z towards the viewer): below and behind it, at the top of the neck.
    static constexpr Vec3 pivot{0, -62, -16};

    explicit HeadModel(HeadPose pose);

    /// The head's outline: maps the unit circle onto the silhouette.
    GuideFrames::Matrix outline() const;

    /// A decal in the plane tangent to the surface at `place`, lifted `lift` units along
    /// the normal: maps decal units (x along the surface to the viewer's right, y down the
    /// surface) into the drawing. `mirrored` flips the decal's x.
    GuideFrames::Matrix decal(SurfacePlace place, double lift = 0, bool mirrored = false) const;

    /// A decal in an arbitrary plane through `origin` (head-centred model units), spanned
    /// by `across` and `down` (model directions, not necessarily unit length).
    GuideFrames::Matrix plane(Vec3 origin, Vec3 across, Vec3 down) const;

    /// The outline of a region of the surface bounded by the closed loop `loop`: visible
    /// boundary points are projected, hidden ones pushed out beyond the silhouette, so that
    /// the outline clipped by `outline()` is the region's visible part.
    std::vector<Point> regionOutline(const std::vector<SurfacePlace>& loop) const;

    /// The visible part of a curve on the surface (the longest run): `samples` places along
    /// it, each drawn; empty when less than `minimumSpan` of the curve (0..1) is visible.
    std::vector<Point> visibleCurve(const std::vector<SurfacePlace>& curve, int samples,
                                    double minimumSpan = 0.08) const;

    /// How much the surface at `place` faces the viewer: the z of its unit normal.
    double facing(SurfacePlace place) const;
    /// The same for a model direction (head-centred axes).
    double facing(Vec3 normal) const;

    /// A model point (head-centred, before turning) in the drawing.
    Point draw(Vec3 modelPoint) const;

    /// The surface point and its unit normal at `place`, head-centred, before turning.
    static Vec3 surface(SurfacePlace place);
    static Vec3 normal(SurfacePlace place);

private:
    Vec3 turn(Vec3 v) const;

    double cosYaw_, sinYaw_, cosPitch_, sinPitch_;
};

}  // namespace kestrovan::guidegen
