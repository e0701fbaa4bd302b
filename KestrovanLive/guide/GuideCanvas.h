#pragma once
// Drawing one guide frame onto any 2-D graphics context: the renderer implements
// `GuideCanvas` (a QPainter, a test's raster) and `drawGuideFrame` walks the frame.

#include "KestrovanLive/guide/GuideFrames.h"
#include "KestrovanLive/shared/Color.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrovan {

/// How an element's outline is stroked. The pen is in path units and transformed with the
/// path, as a graphics context does when the transform is set before stroking.
struct GuideStroke {
    Color color;
    double width = 1;
    /// Round line caps, else butt.
    bool roundCap = false;
    /// Round line joins, else miter.
    bool roundJoin = false;
    double miterLimit = 10;
    /// Opacity the whole stroke is drawn with (overlaps within the stroke do not add up).
    double opacity = 1;
};

/// A graphics context with a clip stack. `transform` maps the path's units to the canvas;
/// `pathIndex` names the path in the animation's table, the same index always meaning the
/// same path, so a renderer may convert each path once and keep it.
class GuideCanvas {
public:
    virtual ~GuideCanvas() = default;

    /// Saves the drawing state and narrows the clip to the path (non-zero winding,
    /// antialiased).
    virtual void pushClip(std::size_t pathIndex, const GuideFrames::Path& path,
                          const GuideFrames::Matrix& transform) = 0;
    /// Restores the state saved by the matching `pushClip`.
    virtual void popClip() = 0;
    /// Fills the path with the non-zero winding rule, antialiased.
    virtual void fill(std::size_t pathIndex, const GuideFrames::Path& path, const GuideFrames::Matrix& transform,
                      const Color& color) = 0;
    /// Strokes the path.
    virtual void stroke(std::size_t pathIndex, const GuideFrames::Path& path, const GuideFrames::Matrix& transform,
                        const GuideStroke& pen) = 0;
};

/// The transform that fits a drawing of `width` × `height` units whole into a canvas of
/// `canvasWidth` × `canvasHeight`, centred, scaled equally in both directions.
GuideFrames::Matrix guideFit(double width, double height, double canvasWidth, double canvasHeight);

/// Draws frame `frameNumber` (clamped to the animation: below 0 is frame 0, beyond the end
/// the last frame) fitted into a canvas of `canvasWidth` × `canvasHeight`, with `palette`
/// from `GuideFrames::paletteColors`. An element of depth k is drawn inside the frame's
/// first k clips; clips are pushed and popped as the depths of successive elements ask,
/// and every clip pushed is popped before returning. An element whose path, colour or
/// clip does not exist is skipped.
void drawGuideFrame(const GuideFrames& frames, std::int64_t frameNumber, std::span<const Color> palette,
                    double canvasWidth, double canvasHeight, GuideCanvas& canvas);

}  // namespace kestrovan
