#pragma once
// Internal: a full face scan cut into parts that run on successive frames.

#include <vector>

namespace kestrovan {

/// One part of a full scan: a band of rows of one level of the detector's image pyramid.
struct ScanPart {
    /// Pyramid level: the band is scanned at `scale` times the frame's size.
    int level = 0;
    double scale = 1.0;
    /// Frame rows the band is made from, inclusive.
    int top = 0;
    int bottom = 0;
    /// Whether the band ends inside the frame above or below: faces reaching within the
    /// plan's margin of such an edge belong to the neighbouring band, which holds them whole.
    bool cutAbove = false;
    bool cutBelow = false;
    /// Estimated work, in pixels of the scaled band.
    double cost = 0;
};

/// The parts of a full scan of a width x height frame and the frame (slot) each runs on.
///
/// The full scan is the HOG detector's: the frame scaled by `scanScale`, then smaller by
/// 5/6 per pyramid level down to the smallest level the detector uses. Large levels are cut
/// into horizontal bands that overlap by a detection window and a margin on each side, so
/// that every window of the level lies whole, with its margin, inside one band. The parts
/// are spread over `slots` frames so that the most work any one frame does is as small as
/// the bands allow, and little is scanned twice. Running every slot once scans every place
/// and size the full scan does.
class ScanPlan {
public:
    struct Detector {
        /// Height of the detector's window in pixels of the picture it scans.
        int window = 80;
        /// Pixels around a window that its features depend on.
        int margin = 16;
        /// The smallest level the detector's pyramid keeps, and its most levels.
        int minLevelWidth = 64;
        int minLevelHeight = 64;
        int maxLevels = 1000;
    };

    ScanPlan(int width, int height, double scanScale, int slots, const Detector& detector);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    /// At least one slot; a slot may be empty when there is less to do than slots.
    int slots() const noexcept { return static_cast<int>(slots_.size()); }
    const std::vector<ScanPart>& slot(int index) const { return slots_.at(static_cast<std::size_t>(index)); }
    /// The work of the busiest slot, and of all of them.
    double largestSlotCost() const noexcept;
    double totalCost() const noexcept;

private:
    int width_;
    int height_;
    std::vector<std::vector<ScanPart>> slots_;
};

}  // namespace kestrovan
