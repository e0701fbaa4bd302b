#pragma once
// The head-movement guide painted with QPainter: a frame of the animation, or the picture
// shown when there is no animation.

#include "KestrovanLive/guide/GuideFrames.h"
#include "KestrovanLive/shared/Color.h"

#include <QColor>
#include <QPainterPath>
#include <QSizeF>

#include <cstdint>
#include <span>
#include <vector>

class QPainter;

namespace kestrovan {

/// Paints frames of one animation. Every path of the animation's table is converted to a
/// QPainterPath (non-zero winding) once, when the painter is made, so painting a frame
/// converts and parses nothing. `frames` must outlive the painter.
class GuidePainter {
public:
    explicit GuidePainter(const GuideFrames& frames);

    const GuideFrames& frames() const { return *frames_; }

    /// Frame `frameNumber` (clamped to the animation) fitted whole and centred into a
    /// `size` area at the painter's origin, in the colours of `palette`
    /// (`GuideFrames::paletteColors`): the clip stack by depth, antialiased non-zero fills,
    /// strokes with the element's opacity, caps and joins, miter limit 10. Leaves the
    /// painter's state as it found it.
    void paint(QPainter& painter, std::int64_t frameNumber, std::span<const Color> palette, QSizeF size) const;

private:
    const GuideFrames* frames_;
    std::vector<QPainterPath> paths_;
};

/// The picture shown when there is no animation, centred in a `size` area at the
/// painter's origin: in a 108 × 146 frame, an ellipse filled with `face`, a person in
/// `skin` fitted inside it 26 points in from every side, and the ellipse's outline in
/// `accent`, 4 points wide.
void paintGuideFallback(QPainter& painter, QSizeF size, const QColor& face, const QColor& skin, const QColor& accent);

}  // namespace kestrovan
