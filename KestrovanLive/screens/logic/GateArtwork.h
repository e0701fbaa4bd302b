#pragma once
// The library's own artwork: the maker's mark, the consent gate's three tip icons, and the
// two symbols the gates show in place of the platform's (a sun, a location pin).
//
// Each shape is an outline in a small design space (origin top left, y down), fitted into
// the rectangle it is given by `fitDesign`. Outlines turn clockwise and the holes cut into
// them counter-clockwise, so a non-zero fill leaves the holes empty. Pure functions.

#include "KestrovanLive/screens/logic/VectorPath.h"

namespace kestrovan {

/// The maker's mark: one connected figure of straight and cubic segments and three round
/// dots, four closed subpaths in 202 x 119.
struct KestrovanMarkShape {
    static constexpr DesignSpace designSpace{202, 119};
    VectorPath path(PathRect rect) const;
};

/// Face in a scan frame, 16 x 16: four corner brackets, a ring, two eyes and a smile (nine
/// closed subpaths, the ring's inside a hole). Stroked: nothing.
struct TipScan {
    bool stroked = false;
    static constexpr DesignSpace designSpace{16, 16};
    VectorPath path(PathRect rect) const;
};

/// A phone, 16 x 16: a rounded body with three cut-outs, the screen and a narrow band above
/// and below it (four closed subpaths). Stroked: nothing.
struct TipMobile {
    bool stroked = false;
    static constexpr DesignSpace designSpace{16, 16};
    VectorPath path(PathRect rect) const;
};

/// Sunglasses, 16.5 x 16: one outline of both lenses with the bridge and the temples, and two
/// slanted glints cut into each lens (five closed subpaths). Stroked: only the strike line,
/// one open segment from (0.351562, 12.2534) to (16.25, 3.07227).
struct TipSunglasses {
    bool stroked = false;
    static constexpr DesignSpace designSpace{16.5, 16};
    static constexpr PathPoint strikeFrom{0.351562, 12.2534};
    static constexpr PathPoint strikeTo{16.25, 3.07227};
    VectorPath path(PathRect rect) const;
};

/// A sun, 16 x 16: a disc and eight rays (nine closed subpaths).
struct SunSymbol {
    static constexpr DesignSpace designSpace{16, 16};
    VectorPath path(PathRect rect) const;
};

/// A location pin over the ellipse of the ground, 24 x 28: the pin with its round hole,
/// and a ring (four closed subpaths).
struct LocationPinSymbol {
    static constexpr DesignSpace designSpace{24, 28};
    VectorPath path(PathRect rect) const;
};

}  // namespace kestrovan
