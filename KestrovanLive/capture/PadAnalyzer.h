#pragma once
// Frame-by-frame suspicion that the camera sees a replayed face (a screen or a print).

#include "KestrovanLive/platform/image/Bitmap.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrovan {

/// Scores four cues on a 64 x 64 grey thumbnail of each analysed frame (moire and fine
/// checkerboard texture, a large uniform bright patch, an unnaturally smooth surface,
/// frame-to-frame brightness flicker), combines them into one score in 0..1 and keeps a
/// moving average, the peak and the number of analysed frames. All arithmetic is single
/// precision. Not thread-safe: its owner guards it with its own lock.
class PadAnalyzer {
public:
    /// Side of the thumbnail.
    static constexpr int N = 64;
    /// Most mean levels kept for the flicker cue.
    static constexpr std::size_t historyLength = 24;
    /// Grey levels 0..255 as floats, row-major, row 0 at the top: pixel (i, j) is p[i * N + j].
    using Thumbnail = std::array<float, static_cast<std::size_t>(N) * N>;

    /// Draws the frame into the thumbnail (stretched) and analyses it; a frame that cannot
    /// be drawn leaves the state unchanged.
    void analyze(const Bitmap& image);

    /// One analysis step on a ready thumbnail: scores it, updates the history, the moving
    /// average, the peak and the count, and returns the frame's combined score.
    float analyzeThumbnail(const Thumbnail& p);

    /// Back to the initial state: average, peak and count 0, no history.
    void reset() noexcept;

    /// Moving average of the per-frame scores (weight 0.15 for each new frame); 0 at first.
    float ema() const noexcept { return ema_; }
    /// Highest per-frame score since construction or the last reset.
    float peak() const noexcept { return peak_; }
    /// Number of analysed frames since construction or the last reset.
    std::int64_t n() const noexcept { return n_; }
    /// Mean grey levels of the last analysed frames, oldest first, at most 24.
    const std::vector<float>& lumaHist() const noexcept { return lumaHist_; }

    /// The thumbnail of a frame, or none when it cannot be drawn.
    static std::optional<Thumbnail> thumbnail(const Bitmap& image);

    /// Laplacian energy and checkerboard correlation over the interior pixels, in 0..1.
    static float moireScore(const Thumbnail& p) noexcept;
    /// Share and uniformity of pixels brighter than 220, in 0..1; 0 below 10 % bright pixels.
    static float specularScore(const Thumbnail& p) noexcept;
    /// 1 for a flat surface, falling to 0 at a mean local contrast of 8 levels.
    static float smoothnessScore(const Thumbnail& p) noexcept;
    /// Appends the frame's mean level to the history and scores the RMS of its second
    /// differences; 0 while fewer than 8 means are held.
    float flickerScore(float mean);

private:
    float ema_ = 0.0f;
    float peak_ = 0.0f;
    std::int64_t n_ = 0;
    std::vector<float> lumaHist_;
};

/// The verdict text for a PAD count and score: "insufficient" below 6 frames, then
/// "attack_suspected" from 0.65, "uncertain" from 0.4, else "genuine".
std::string_view padVerdict(std::int64_t count, float score) noexcept;

}  // namespace kestrovan
