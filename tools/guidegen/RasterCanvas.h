#pragma once
// A small software raster for looking at the guide without a UI toolkit: antialiased
// non-zero fills, strokes with round or butt caps and round or miter joins, a clip stack,
// blending in sRGB as a non-linear canvas does. Also writes PNG files.

#include "KestrovanLive/guide/GuideCanvas.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrovan::guidegen {

/// 8-bit RGB pixels, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    /// The pixel at (x, y) as 0..1 channels.
    Color at(int x, int y) const;
};

class RasterCanvas final : public GuideCanvas {
public:
    RasterCanvas(int width, int height, const Color& background);

    void pushClip(std::size_t pathIndex, const GuideFrames::Path& path, const GuideFrames::Matrix& transform) override;
    void popClip() override;
    void fill(std::size_t pathIndex, const GuideFrames::Path& path, const GuideFrames::Matrix& transform,
              const Color& color) override;
    void stroke(std::size_t pathIndex, const GuideFrames::Path& path, const GuideFrames::Matrix& transform,
                const GuideStroke& pen) override;

    /// Clips pushed and not yet popped.
    std::size_t clipDepth() const { return clips_.size(); }
    Image image() const;

private:
    using Polygon = std::vector<std::pair<double, double>>;

    std::vector<float> coverage(const std::vector<Polygon>& polygons) const;
    void paint(const std::vector<float>& mask, const Color& color, double opacity);

    int width_;
    int height_;
    std::vector<float> rgb_;
    std::vector<std::vector<float>> clips_;
};

/// Frame `frame` of `frames` drawn into `width` × `height` pixels on `background`.
Image renderFrame(const GuideFrames& frames, int frame, const std::vector<Color>& palette, int width, int height,
                  const Color& background);

/// The images side by side, top-aligned, `gap` pixels apart on `background`.
Image contactSheet(const std::vector<Image>& images, int gap, const Color& background);

/// Writes `image` as a PNG file; false when the file cannot be written.
bool writePng(const Image& image, const std::string& path);

}  // namespace kestrovan::guidegen
