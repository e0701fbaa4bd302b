#pragma once
// What a session makes of the verification service's reply together with its own
// presentation-attack and depth checks, and the results handed to the delivery.

#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/shared/DepthSignal.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// Presentation-attack score at which a "live" verdict is downgraded (`padReject`).
inline constexpr float padRejectScore = 0.65f;
/// The downgrade needs more than this many analysed frames.
inline constexpr std::int64_t padRejectMinCount = 7;
/// Pause before delivering a "captured" ending, a "live" verdict and every images-only verdict.
inline constexpr std::chrono::milliseconds closingPause{900};

/// The session's own signals at submission.
struct OutcomeInputs {
    /// Frames analysed by the presentation-attack analyser.
    std::int64_t padCount = 0;
    /// The presentation-attack score, 0 to 1.
    float padScore = 0;
    /// The camera's depth signal, when it has one.
    std::optional<DepthSignal> depth;
    /// The depth gate's verdict.
    bool gatePass = true;
    /// The configuration's `returnImagesOnly` at submission.
    bool imagesOnly = false;
    /// Action time-outs and swaps of the session, for the log.
    std::int64_t uxTimeouts = 0;
    std::int64_t uxSwaps = 0;
};

/// The haptic cue of the done screen.
enum class DoneCue {
    success,       ///< a success notification
    doubleHaptic,  ///< the double heavy impact
};

/// Everything the outcome rules decide. The caller publishes it, logs "flow_done", gives
/// the cue, waits when asked and delivers `verdictResult`.
struct OutcomeDecision {
    /// The service's outcome text, "error" when the reply has none.
    std::string reported;
    /// `reported`, or "not_live" when a "live" verdict was rejected.
    std::string finalOutcome;
    /// More than 7 analysed frames and a score of at least 0.65.
    bool padReject = false;
    /// The depth gate failed.
    bool depthReject = false;
    /// The reply's score times 100, truncated; 0 without a numeric score.
    std::int64_t score = 0;
    /// The published `outcome`: "captured" in images-only mode, else `finalOutcome`.
    std::string shownOutcome;
    /// Title key: "captured" (images-only), "verified" ("live") or "not_verified".
    std::string_view bigKey;
    /// Hint key ("pad_failed", "depth_failed"); none when the hint is `literalHint`.
    std::optional<std::string_view> hintKey;
    /// The hint when it is not looked up: "" (images-only) or "Outcome: " + `finalOutcome`.
    std::string literalHint;
    /// Success notification in images-only mode and for "live", else the double impact.
    DoneCue cue = DoneCue::doubleHaptic;
    /// Wait `closingPause` before delivering (images-only mode or "live").
    bool pauseBeforeDelivery = false;
    /// The extra record of the "flow_done" event: "score", "timeouts", "swaps",
    /// "depth_reject", "depth_relief" (0 without a depth signal).
    Value flowDoneExtra;

    /// The title through the text lookup.
    std::string big() const;
    /// The hint: the looked-up key, else `literalHint`.
    std::string hint() const;
};

/// The reply's "score" times 100, truncated toward zero (0.29 gives 28); 0 when it is not
/// a JSON number or the reply is not an object. Scores beyond the 64-bit range saturate.
std::int64_t replyScore(const Value& reply);

/// The reply's "best_face_image" when it is a non-empty text.
std::optional<std::string> replyBestFaceImage(const Value& reply);

/// Applies the outcome rules to the reply of a successful `verify`.
OutcomeDecision decideOutcome(const Value& reply, const OutcomeInputs& inputs);

/// The verdict result: the decision's final outcome and score, the best-face image (else
/// `selfie`), `resultImages`, the reply pretty-printed with sorted keys, `assurance`,
/// `subjectId` and the reply's "request_id" when it is text.
KestrovanResult verdictResult(const OutcomeDecision& decision, const Value& reply, std::optional<std::string> selfie,
                              std::vector<std::string> resultImages, std::string assurance, std::string subjectId);

/// The result of a session that does not submit: outcome "captured", not live, the selfie
/// and the frames, nothing else.
KestrovanResult capturedResult(std::optional<std::string> selfie, std::vector<std::string> resultImages);

}  // namespace kestrovan
