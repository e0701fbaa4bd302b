/*
 * Judges lighting by setting the mean grey level inside an ellipse against the level around it on
 * a small thumbnail. A frame is scaled down, both areas are summed in one pass, and the means and
 * the glare share go through an ordered list of thresholds. The functions after the class methods
 * turn the resulting verdict into a name, text keys or localized text. A frame that gives no
 * usable thumbnail ends as ok, and so without any text.
 */
#include "KestrovanLive/capture/LightingAnalyzer.h"

#include "KestrovanLive/platform/image/GreyThumbnail.h"
#include "KestrovanLive/shared/Localization.h"

namespace kestrovan {
namespace {

// Only the centre of the ellipse follows the caller; its size is fixed, whatever the size of the
// face in the frame.
constexpr float kRadiusX = 0.3f * LightingAnalyzer::thumbSize;  // 14.4 pixels
constexpr float kRadiusY = 0.4f * LightingAnalyzer::thumbSize;  // 19.2 pixels

}  // namespace

LightingAnalyzer::LightingState LightingAnalyzer::analyze(const Bitmap& image, float cx, float cy) const {
    const auto thumb = greyThumbnail(image, thumbSize, thumbSize);
    if (!thumb) return {};
    return analyzeThumbnail(*thumb, cx, cy);
}

LightingAnalyzer::LightingState LightingAnalyzer::analyzeThumbnail(const GreyImage& thumb, float cx, float cy) const {
    if (thumb.width() != thumbSize || thumb.height() != thumbSize) return {};
    // Fractions become thumbnail pixels, so 0.5 is 24. A centre far enough outside the image
    // leaves no pixel in the ellipse.
    const float ex = cx * static_cast<float>(thumbSize);
    const float ey = cy * static_cast<float>(thumbSize);

    // Every sum is of whole grey levels below 2^24, so single precision holds them exactly.
    float faceSum = 0.0f;
    // The largest possible sum is 48 x 48 x 255 = 587,520.
    float bgSum = 0.0f;
    int faceCount = 0;
    int bgCount = 0;
    int glareCount = 0;
    for (int r = 0; r < thumbSize; ++r) {
        // Dividing by the radius turns the ellipse into a unit circle for the test below.
        const float dy = (static_cast<float>(r) - ey) / kRadiusY;
        for (int c = 0; c < thumbSize; ++c) {
            const float dx = (static_cast<float>(c) - ex) / kRadiusX;
            const std::uint8_t v = thumb.at(c, r);
            // The edge itself counts as face. With the centre at 24, column 38 of the middle row
            // gives 14 / 14.4 = 0.97 and is inside; column 39 gives 1.04 and is outside.
            if (dx * dx + dy * dy <= 1.0f) {
                faceSum += static_cast<float>(v);
                ++faceCount;
            } else {
                bgSum += static_cast<float>(v);
                ++bgCount;
                // Glare is counted only in the surroundings; a face that is too bright is caught
                // through its mean instead.
                if (v >= glareLevel) ++glareCount;
            }
        }
    }

    LightingState state;
    // The -1 also keeps the division from running on a zero count, and verdictFor reads a negative
    // value as not measured.
    state.faceLuma = faceCount > 0 ? faceSum / static_cast<float>(faceCount) : -1.0f;
    if (bgCount > 0) {
        state.bgLuma = bgSum / static_cast<float>(bgCount);
        state.glareFrac = static_cast<float>(glareCount) / static_cast<float>(bgCount);
    }
    state.verdict = verdictFor(state.faceLuma, state.bgLuma, state.glareFrac);
    return state;
}

// The order decides when several rules hold. A face at 50 is dark against a background of 60,
// backlit against 130 (a difference of 80) and, without glare, dimFace against 100, where neither
// of the earlier two rules applies.
LightingAnalyzer::Verdict LightingAnalyzer::verdictFor(float faceLuma, float bgLuma, float glareFrac) noexcept {
    const bool measured = faceLuma >= 0.0f;
    // Needs no check for a measured face, since -1 can never reach this limit.
    if (faceLuma >= 238.0f) return Verdict::overexposed;
    if (measured && faceLuma <= 52.0f && bgLuma <= 72.0f) return Verdict::dark;
    if (measured && faceLuma <= 120.0f && bgLuma - faceLuma > 72.0f) return Verdict::backlit;
    // Rests on the surroundings alone, so it can hold even when no face pixel was measured.
    if (glareFrac > 0.32f) return Verdict::glare;
    if (measured && faceLuma <= 62.0f) return Verdict::dimFace;
    return Verdict::ok;
}

std::string_view verdictName(LightingAnalyzer::Verdict verdict) noexcept {
    using V = LightingAnalyzer::Verdict;
    // Without a default case, a compiler can warn when a new verdict is not handled here. The
    // return after the switch serves only values outside the enumeration.
    switch (verdict) {
        case V::ok: return "ok";
        case V::dark: return "dark";
        case V::backlit: return "backlit";
        case V::glare: return "glare";
        case V::dimFace: return "dimFace";
        case V::overexposed: return "overexposed";
    }
    return "ok";
}

std::optional<std::string_view> verdictTitleKey(LightingAnalyzer::Verdict verdict) noexcept {
    using V = LightingAnalyzer::Verdict;
    switch (verdict) {
        case V::ok: return std::nullopt;
        case V::dark: return "light_dark";
        case V::backlit: return "light_backlit";
        case V::glare: return "light_glare";
        case V::dimFace: return "light_dim_face";
        case V::overexposed: return "light_overexposed";
    }
    return std::nullopt;
}

std::optional<std::string_view> verdictHintKey(LightingAnalyzer::Verdict verdict) noexcept {
    using V = LightingAnalyzer::Verdict;
    switch (verdict) {
        case V::ok: return std::nullopt;
        case V::dark: return "light_dark_hint";
        case V::backlit: return "light_backlit_hint";
        case V::glare: return "light_glare_hint";
        case V::dimFace: return "light_dim_face_hint";
        case V::overexposed: return "light_overexposed_hint";
    }
    return std::nullopt;
}

std::optional<std::string> verdictTitle(LightingAnalyzer::Verdict verdict) {
    const auto key = verdictTitleKey(verdict);
    // No key means no lookup, so ok stays distinct from an empty text.
    if (!key) return std::nullopt;
    return localized(*key);
}

std::optional<std::string> verdictHint(LightingAnalyzer::Verdict verdict) {
    const auto key = verdictHintKey(verdict);
    if (!key) return std::nullopt;
    return localized(*key);
}

}  // namespace kestrovan
