#pragma once
// Resampling a BGRA bitmap fast enough for the main thread: shrinking by area averaging,
// enlarging by linear interpolation.

#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/image/Ycc420.h"

#include <memory>
#include <optional>

namespace kestrovan {

/// Where `areaShrink` does its work.
enum class ShrinkThreads {
    pool,    ///< bands of rows on OpenCV's thread pool as well (least time for the caller)
    caller,  ///< all on the calling thread (least CPU: the pool's workers spin on after a job)
};

/// The rule an `AreaShrinker` makes its rows by.
enum class Resampling {
    area,    ///< as `areaShrink`
    linear,  ///< as `linearResize`, for enlarging
};

namespace detail {
struct AreaShrinkPlan;
}  // namespace detail

/// One area shrink (or linear resize), prepared: the weights for one image and output size,
/// so that its output rows can be made a few at a time, in any order and from several threads
/// at once (the rows come out the same as from `areaShrink` or `linearResize`). Copies share
/// the preparation and the image.
class AreaShrinker {
public:
    /// No value when a side is below 1, above the image's for an area shrink, too large for a
    /// bitmap, or memory runs out.
    static std::optional<AreaShrinker> create(const Bitmap& image, int width, int height,
                                              Resampling rule = Resampling::area);

    /// Sets output rows [first, end) of `planes` (a width x height picture; first and end
    /// even), each pair converted as `Ycc420Image::setRows` does. False when memory runs out.
    bool shrinkRows(int first, int end, Ycc420Image& planes) const;

private:
    explicit AreaShrinker(std::shared_ptr<const detail::AreaShrinkPlan> plan) noexcept : plan_(std::move(plan)) {}

    std::shared_ptr<const detail::AreaShrinkPlan> plan_;
};

/// Shrinks `image` to width x height, both at most the image's sides (the aspect ratio is
/// not kept). Each output pixel is the mean of the source area it covers, every source pixel
/// weighted by the part of it that is covered: the rule of OpenCV's INTER_AREA, applied to
/// all four channels. Rows first, then columns, in fixed point (15-bit row weights, 14-bit
/// column weights): a uniform image stays exactly uniform and every channel is within one
/// level of the exact mean. When the row coverage repeats within a few rows (ratios such as
/// 9/8, 3/2, 27/16 or 9/4), the rows are summed exactly and a channel is the exact mean
/// rounded, give or take a few hundredths at a tie. A large image is shrunk in bands of
/// output rows on OpenCV's thread pool unless `threads` says otherwise.
/// No value when a side is below 1 or above the image's, or memory runs out.
std::optional<Bitmap> areaShrink(const Bitmap& image, int width, int height,
                                 ShrinkThreads threads = ShrinkThreads::pool);

/// Resizes `image` to width x height by bilinear interpolation, for enlarging: output pixel
/// (x, y) samples the source at ((x + 0.5) * W / width - 0.5, (y + 0.5) * H / height - 0.5) from
/// its four nearest pixels, the edge pixels repeated beyond the border (OpenCV's INTER_LINEAR
/// rule), in the same fixed point as `areaShrink`, so a uniform image stays exactly uniform.
/// Shrinking this way skips pixels; use `areaShrink` for that.
/// No value when a side is below 1, the size is too large for a bitmap, or memory runs out.
std::optional<Bitmap> linearResize(const Bitmap& image, int width, int height,
                                   ShrinkThreads threads = ShrinkThreads::pool);

}  // namespace kestrovan
