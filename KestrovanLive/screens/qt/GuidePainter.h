#pragma once
// The head-movement guide painted with QPainter: a frame of the animation, or the picture
// shown when there is no animation.

#include "KestrovanLive/guide/GuideFrames.h"
#include "KestrovanLive/shared/Color.h"

#include <QColor>
#include <QPainterPath>
#include <QSizeF>

#include <cstdint>
#include <map>
#include <span>
#include <tuple>
#include <vector>

class QPainter;

namespace kestrovan {

/// Paints frames of one animation, prepared once for a pixel scale: every path of the
/// animation's table becomes a QPainterPath of polygons (non-zero winding), and every
/// stroke the frames draw (path, width, cap and join; the pen is in path units and
/// transformed with the path) becomes the polygons of its outline. Curves are flattened
/// within about a tenth of a device pixel at the scale prepared for. Painting a frame
/// then only fills prepared polygons: it parses, converts, strokes and flattens nothing.
/// `frames` must outlive the painter.
class GuidePainter {
public:
    /// Prepared for `pixelsPerUnit` device pixels per drawing unit: the fit's scale times
    /// the device pixel ratio (1 when not above 0).
    GuidePainter(const GuideFrames& frames, double pixelsPerUnit);

    const GuideFrames& frames() const { return *frames_; }
    double pixelsPerUnit() const { return pixelsPerUnit_; }

    /// Whether painting at `pixelsPerUnit` keeps the polygons within about a tenth of a
    /// pixel without being needlessly fine: from half the prepared scale to 1.25 times it.
    bool suits(double pixelsPerUnit) const;

    /// Frame `frameNumber` (clamped to the animation) fitted whole and centred into a
    /// `size` area at the painter's origin, in the colours of `palette`
    /// (`GuideFrames::paletteColors`): the clip stack by depth, antialiased non-zero fills,
    /// strokes with the element's opacity, caps and joins, miter limit 10. Leaves the
    /// painter's state as it found it.
    void paint(QPainter& painter, std::int64_t frameNumber, std::span<const Color> palette, QSizeF size) const;

    /// The device pixels per drawing unit of `frames` fitted into `size` at
    /// `devicePixelRatio`.
    static double pixelsPerUnitFor(const GuideFrames& frames, QSizeF size, double devicePixelRatio);

private:
    class Canvas;
    /// Path index, width, caps-and-joins flags.
    using StrokeKey = std::tuple<std::size_t, double, int>;

    const GuideFrames* frames_;
    double pixelsPerUnit_;
    std::vector<QPainterPath> paths_;
    std::map<StrokeKey, QPainterPath> strokes_;
};

/// The picture shown when there is no animation, centred in a `size` area at the
/// painter's origin: in a 108 × 146 frame, an ellipse filled with `face`, a person in
/// `skin` fitted inside it 26 points in from every side, and the ellipse's outline in
/// `accent`, 4 points wide.
void paintGuideFallback(QPainter& painter, QSizeF size, const QColor& face, const QColor& skin, const QColor& accent);

}  // namespace kestrovan
