/*
 * Turns one decoded frame into clip, fill and stroke calls on a canvas. The fit transform is
 * computed once per call and multiplied in front of each clip and element matrix, so the canvas
 * receives path-to-canvas transforms. The count of pushed clips carries over between elements and
 * must match the canvas's own stack.
 */
#include "KestrovanLive/guide/GuideCanvas.h"

#include <algorithm>

namespace kestrovan {

GuideFrames::Matrix guideFit(double width, double height, double canvasWidth, double canvasHeight) {
    // Written as negated tests so that NaN is caught too; such a size gives the identity matrix.
    if (!(width > 0) || !(height > 0)) return {};
    const double s = std::min(canvasWidth / width, canvasHeight / height);
    // A 200 × 100 drawing in a 400 × 400 canvas gets s = min(2, 4) = 2 and offsets (0, 100).
    return {s, 0, 0, s, (canvasWidth - width * s) / 2, (canvasHeight - height * s) / 2};
}

void drawGuideFrame(const GuideFrames& frames, std::int64_t frameNumber, std::span<const Color> palette,
                    double canvasWidth, double canvasHeight, GuideCanvas& canvas) {
    if (frames.frames.empty()) return;
    const auto last = static_cast<std::int64_t>(frames.frames.size() - 1);
    const GuideFrames::Frame& frame = frames.frames[static_cast<std::size_t>(std::clamp<std::int64_t>(frameNumber, 0, last))];
    const GuideFrames::Matrix fit = guideFit(frames.width, frames.height, canvasWidth, canvasHeight);

    const auto colourOk = [&](int index) {
        // The cast turns a negative index into a huge unsigned value, so this comparison rejects
        // it as well.
        return index == GuideFrames::Elem::none || static_cast<std::size_t>(index) < palette.size();
    };
    const auto clipsOk = [&](int depth) {
        if (depth < 0 || depth > static_cast<int>(frame.clips.size())) return false;
        for (int k = 0; k < depth; ++k) {
            if (frame.clips[static_cast<std::size_t>(k)].path >= frames.paths.size()) return false;
        }
        return true;
    };

    int clipped = 0;  // clips in force: the stack size minus one
    for (const GuideFrames::Elem& elem : frame.elems) {
        // Tested before the clip stack is touched, so a skipped element leaves the stack
        // unchanged.
        if (elem.path >= frames.paths.size() || !colourOk(elem.fill) || !colourOk(elem.stroke) ||
            !clipsOk(elem.depth)) {
            continue;
        }
        // The clips in force are the frame's first `clipped` ones, in order: depth 2 to 1 pops the
        // second, 0 to 2 pushes both.
        while (elem.depth < clipped) {
            canvas.popClip();
            --clipped;
        }
        while (elem.depth > clipped) {
            const GuideFrames::Clip& clip = frame.clips[static_cast<std::size_t>(clipped)];
            canvas.pushClip(clip.path, frames.paths[clip.path], fit * clip.matrix);
            ++clipped;
        }

        const GuideFrames::Path& path = frames.paths[elem.path];
        const GuideFrames::Matrix transform = fit * elem.matrix;
        if (elem.fill != GuideFrames::Elem::none) {
            canvas.fill(elem.path, path, transform, palette[static_cast<std::size_t>(elem.fill)]);
        }
        if (elem.stroke != GuideFrames::Elem::none) {
            canvas.stroke(elem.path, path, transform,
                          GuideStroke{.color = palette[static_cast<std::size_t>(elem.stroke)],
                                      .width = elem.strokeWidth,
                                      .roundCap = elem.roundCap(),
                                      .roundJoin = elem.roundJoin(),
                                      .miterLimit = 10,
                                      .opacity = elem.strokeAlpha});
        }
    }
    while (clipped > 0) {
        canvas.popClip();
        --clipped;
    }
}

}  // namespace kestrovan
