#pragma once
// Size and JPEG quality of one kind of captured proof frame.

namespace kestrovan {

/// Pixel size and JPEG quality of a captured frame (selfie, action frames, echoed frames).
/// Read-only once built.
class FrameSpec {
public:
    FrameSpec(int width, int height, double quality) : width_(width), height_(height), quality_(quality) {}

    /// Width in pixels.
    int width() const { return width_; }
    /// Height in pixels.
    int height() const { return height_; }
    /// JPEG compression quality, 0 to 1.
    double quality() const { return quality_; }

private:
    int width_;
    int height_;
    double quality_;
};

}  // namespace kestrovan
