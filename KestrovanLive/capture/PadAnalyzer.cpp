/*
 * Scores how much a frame looks like a replayed face by reducing it to a small grey thumbnail,
 * measuring four cues and blending them into one number. Three cues depend on the current
 * thumbnail alone; flicker also needs the mean levels of earlier frames. The blended score then
 * feeds the running average, the peak and the count, which padVerdict can turn into a text.
 */
#include "KestrovanLive/capture/PadAnalyzer.h"

#include "KestrovanLive/platform/image/GreyThumbnail.h"

#include <algorithm>
#include <cmath>

namespace kestrovan {
namespace {

constexpr int N = PadAnalyzer::N;
constexpr float kPixels = static_cast<float>(N * N);  // 4096
constexpr float kFullScale = 65025.0f;                // 255^2
constexpr float kInterior = static_cast<float>((N - 2) * (N - 2));

float clamp01(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }

float at(const PadAnalyzer::Thumbnail& p, int i, int j) noexcept {
    return p[static_cast<std::size_t>(i) * N + static_cast<std::size_t>(j)];
}

}  // namespace

void PadAnalyzer::analyze(const Bitmap& image) {
    if (const auto p = thumbnail(image)) analyzeThumbnail(*p);
}

// Call once per frame: flickerScore appends to the history, so a repeated call would add the same
// mean twice.
float PadAnalyzer::analyzeThumbnail(const Thumbnail& p) {
    float sum = 0.0f;  // whole levels below 2^24: exact
    for (const float v : p) sum += v;
    const float mean = sum * (1.0f / 4096.0f);

    const float moire = moireScore(p);
    const float specular = specularScore(p);
    const float smooth = smoothnessScore(p);
    const float flicker = flickerScore(mean);
    // The weights add up to 1. Flicker gives 0 for the first seven frames, so these cannot score
    // above 0.85.
    const float c = clamp01(0.4f * moire + 0.25f * specular + 0.2f * smooth + 0.15f * flicker);

    // The first frame seeds the average, which avoids a slow climb from 0. Scores of 0.4 and then
    // 0.8 give 0.15 * 0.8 + 0.85 * 0.4 = 0.46.
    ema_ = n_ == 0 ? c : 0.15f * c + 0.85f * ema_;
    if (c > peak_) peak_ = c;
    ++n_;
    return c;
}

void PadAnalyzer::reset() noexcept {
    ema_ = 0.0f;
    peak_ = 0.0f;
    n_ = 0;
    lumaHist_.clear();
}

std::optional<PadAnalyzer::Thumbnail> PadAnalyzer::thumbnail(const Bitmap& image) {
    const auto grey = greyThumbnail(image, N, N);
    if (!grey) return std::nullopt;
    Thumbnail p;
    // The copy has no bounds check, so the grey image must hold exactly N * N pixels to fill p.
    std::transform(grey->pixels().begin(), grey->pixels().end(), p.begin(),
                   [](std::uint8_t v) { return static_cast<float>(v); });
    return p;
}

// Adds two measures: lap grows with any sharp local change, while chk adds up only what alternates
// from pixel to pixel. On a flat image both are 0, as the interior has equally many even and odd
// positions. A checkerboard of levels 0 and 4 gives chk = 1922 * 4 = 7688, whose term is about
// 1.33 and clamps to 1, while the lap term stays near 0.004.
float PadAnalyzer::moireScore(const Thumbnail& p) noexcept {
    float lap = 0.0f;
    float chk = 0.0f;
    for (int i = 1; i < N - 1; ++i) {
        for (int j = 1; j < N - 1; ++j) {
            const float v = at(p, i, j);
            const float l = 4.0f * v - at(p, i, j - 1) - at(p, i, j + 1) - at(p, i - 1, j) - at(p, i + 1, j);
            lap += l * l;
            chk += (i + j) % 2 == 0 ? v : -v;
        }
    }
    // Normalised by the full 64 x 64 area although only the interior is summed.
    return clamp01(lap / kPixels / kFullScale * 1.2f + chk * chk / kPixels / kFullScale * 6.0f);
}

float PadAnalyzer::specularScore(const Thumbnail& p) noexcept {
    int k = 0;
    float s = 0.0f;
    float q = 0.0f;
    for (const float v : p) {
        if (v > 220.0f) {
            ++k;
            s += v;
            q += v * v;
        }
    }
    // The threshold is 409.6, so 410 bright pixels are needed. This return also keeps k = 0 away
    // from the divisions below.
    if (0.1f * kPixels > static_cast<float>(k)) return 0.0f;
    const float kf = static_cast<float>(k);
    const float m = s / kf;
    // Rounding can push the difference slightly below 0, and the square root would then give NaN.
    const float variance = std::max(q / kf - m * m, 0.0f);
    const float uniformity = clamp01(1.0f - std::sqrt(variance) / 30.0f);
    // Half the thumbnail at a uniform 240 scores 0.5 * 1.5 * 1 = 0.75; a standard deviation of 30
    // levels or more scores 0.
    return clamp01(kf / kPixels * 1.5f * uniformity);
}

float PadAnalyzer::smoothnessScore(const Thumbnail& p) noexcept {
    float total = 0.0f;
    for (int i = 1; i < N - 1; ++i) {
        for (int j = 1; j < N - 1; ++j) {
            const float around = at(p, i, j - 1) + at(p, i, j + 1) + at(p, i - 1, j) + at(p, i + 1, j);
            total += std::fabs(at(p, i, j) - 0.25f * around);
        }
    }
    const float texture = total / kInterior;
    // A mean contrast of 2 levels gives 1 - 0.25 = 0.75.
    return clamp01(1.0f - texture * 0.125f);
}

float PadAnalyzer::flickerScore(float mean) {
    lumaHist_.push_back(mean);
    if (lumaHist_.size() > historyLength) lumaHist_.erase(lumaHist_.begin());
    const std::size_t count = lumaHist_.size();
    if (count < 8) return 0.0f;
    float energy = 0.0f;
    for (std::size_t k = 2; k < count; ++k) {
        // The second difference cancels a steady brightening or dimming, leaving only uneven
        // change. Means alternating between 100 and 102 give 4 in size each time, so the score is
        // 4 / 6, about 0.67.
        const float d = lumaHist_[k] - 2.0f * lumaHist_[k - 1] + lumaHist_[k - 2];
        energy += d * d;
    }
    return clamp01(std::sqrt(energy / static_cast<float>(count - 2)) / 6.0f);
}

std::string_view padVerdict(std::int64_t count, float score) noexcept {
    // The count is tested first, so even a high score gives no judgement on too few frames.
    if (count < 6) return "insufficient";
    if (score >= 0.65f) return "attack_suspected";
    if (score >= 0.4f) return "uncertain";
    return "genuine";
}

}  // namespace kestrovan
