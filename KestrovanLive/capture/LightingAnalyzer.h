#pragma once
// Judging from one frame whether the face is lit well enough for a capture.

#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/image/GreyImage.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrovan {

/// Compares the brightness inside a fixed face ellipse with the brightness around it on a
/// 48 x 48 grey thumbnail of the frame. Keeps no state and may run on any thread.
class LightingAnalyzer {
public:
    /// The lighting verdict of one frame, in the order the rules are tried after `ok`.
    enum class Verdict { ok, dark, backlit, glare, dimFace, overexposed };

    /// The lighting measurement of one frame. The default value is also the result when no
    /// thumbnail can be drawn: lighting `ok` with unknown brightness.
    struct LightingState {
        Verdict verdict = Verdict::ok;
        /// Mean grey level (0..255) of the thumbnail pixels inside the face ellipse; -1 when none is.
        float faceLuma = -1.0f;
        /// Mean grey level of the pixels outside the ellipse; -1 when none is.
        float bgLuma = -1.0f;
        /// Share (0..1) of outside pixels at grey level 246 or above; 0 when none is outside.
        float glareFrac = 0.0f;

        friend bool operator==(const LightingState&, const LightingState&) = default;
    };

    /// Side of the square grey thumbnail the analysis works on.
    static constexpr int thumbSize = 48;
    /// Lowest grey level that counts as glare.
    static constexpr int glareLevel = 246;

    /// Measures the frame with the face ellipse centred at (cx, cy), fractions of the width
    /// (from the left) and height (from the top). The frame is stretched to the thumbnail.
    LightingState analyze(const Bitmap& image, float cx, float cy) const;

    /// The same measurement on a ready thumbnail; anything but 48 x 48 gives the default state.
    LightingState analyzeThumbnail(const GreyImage& thumb, float cx, float cy) const;

    /// The first rule that holds: overexposed, dark, backlit, glare, dimFace, else ok.
    static Verdict verdictFor(float faceLuma, float bgLuma, float glareFrac) noexcept;
};

/// The case name of a verdict: "ok", "dark", "backlit", "glare", "dimFace", "overexposed".
std::string_view verdictName(LightingAnalyzer::Verdict verdict) noexcept;

/// The text key of a verdict's title ("light_dark", ...); none for `ok`.
std::optional<std::string_view> verdictTitleKey(LightingAnalyzer::Verdict verdict) noexcept;

/// The text key of a verdict's hint ("light_dark_hint", ...); none for `ok`.
std::optional<std::string_view> verdictHintKey(LightingAnalyzer::Verdict verdict) noexcept;

/// The verdict's title through the text lookup; none for `ok`, so no lighting text shows.
std::optional<std::string> verdictTitle(LightingAnalyzer::Verdict verdict);

/// The verdict's hint through the text lookup; none for `ok`.
std::optional<std::string> verdictHint(LightingAnalyzer::Verdict verdict);

}  // namespace kestrovan
