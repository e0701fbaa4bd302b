// The guide loader's parse over arbitrary inflated bytes: whatever it accepts must keep
// the invariants the drawing relies on, and every frame must draw with a balanced clip
// stack.
#include "KestrovanLive/guide/GuideCanvas.h"
#include "KestrovanLive/guide/GuideFrames.h"

#include <cstdlib>
#include <span>

namespace {

using namespace kestrovan;

// Stands in for a real drawing surface: it draws nothing, but aborts on a wrong path or an
// unbalanced clip. It keeps a reference to the frames, which must outlive it.
class CheckingCanvas final : public GuideCanvas {
public:
    explicit CheckingCanvas(const GuideFrames& g) : g_(g) {}
    void pushClip(std::size_t path, const GuideFrames::Path& p, const GuideFrames::Matrix&) override {
        check(path, p);
        if (++depth_ > 2) std::abort();
    }
    void popClip() override {
        // The old depth is tested, so a pop with no clip open aborts.
        if (depth_-- == 0) std::abort();
    }
    void fill(std::size_t path, const GuideFrames::Path& p, const GuideFrames::Matrix&, const Color&) override {
        check(path, p);
    }
    void stroke(std::size_t path, const GuideFrames::Path& p, const GuideFrames::Matrix&, const GuideStroke&) override {
        check(path, p);
    }
    int depth() const { return depth_; }

private:
    void check(std::size_t path, const GuideFrames::Path& p) const {
        // Compares addresses, not contents: the path handed over must be the very element at that
        // index. The range test comes first so that the indexing stays in bounds.
        if (path >= g_.paths.size() || &g_.paths[path] != &p) std::abort();
    }
    const GuideFrames& g_;
    int depth_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<GuideFrames> g = GuideFrames::parse(std::span(data, size));
    if (!g) return 0;
    // Written as a negation so that a NaN rate fails too.
    if (g->frames.empty() || !(g->fps > 0) || !GuideFrames::checkMagic(std::span(data, size))) std::abort();
    const std::vector<Color> palette = g->paletteColors(GuideColors::defaultSet(), Color::black());
    for (std::size_t f = 0; f < g->frames.size(); ++f) {
        for (const GuideFrames::Elem& e : g->frames[f].elems) {
            if (e.path >= g->paths.size() || e.depth > 2) std::abort();
            // The marker for no fill is ruled out before the cast; any other negative value would
            // become huge there and fail the range test.
            if (e.fill != GuideFrames::Elem::none && static_cast<std::size_t>(e.fill) >= palette.size()) std::abort();
            if (e.stroke != GuideFrames::Elem::none && static_cast<std::size_t>(e.stroke) >= palette.size()) std::abort();
        }
        // A new canvas for each frame starts at depth 0, so a clip left open is caught at the
        // frame that left it.
        CheckingCanvas canvas(*g);
        drawGuideFrame(*g, static_cast<std::int64_t>(f), palette, 150, 163, canvas);
        if (canvas.depth() != 0) std::abort();
    }
    return 0;
}
