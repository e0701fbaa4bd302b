#pragma once
// The verify step's verdict rules: a pure function of the verify body. The rules are
// listed, in order, in tools/devserver/README.md ("Verdict rules").

#include "KestrovanLive/platform/value/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrovan::devserver {

/// Scores the rules give to each outcome.
inline constexpr double liveScore = 0.92;
inline constexpr double referredScore = 0.5;
inline constexpr double notLiveScore = 0.08;

/// The outcome of the rules for one verify body.
struct Verdict {
    std::string outcome;                       ///< "live", "not_live" or "referred"
    double score = 0;                          ///< 0 to 1
    std::vector<std::string> reasons;          ///< one code per failed rule, in rule order
    Value checks = Value::object();            ///< rule name -> what it found ("ok", "looped", ...)
    std::optional<std::string> bestFaceImage;  ///< the selfie frame's image, when there are frames
};

/// Why a verify body cannot be judged at all (the service answers 400), or none:
/// not an object, a missing or mistyped "request_id", "session_id", "nonce" or "frames",
/// a frame that is not {"image_b64": text, "proves_action": text or null}, an optional
/// field of the wrong type, or a "frame_integrity" record no device sends (counts that
/// are not whole numbers from 0, more distinct frames than frames, and the like).
std::optional<std::string> verifyBodyProblem(const Value& body);

/// Applies the rules to a body for which verifyBodyProblem gave none. nonceSeenBefore
/// says whether an earlier verification already used the body's nonce.
Verdict judgeVerification(const Value& body, bool nonceSeenBefore);

/// Whether text is an attestation token of the form key identifier + "." + base64 of a
/// non-empty attestation object.
bool wellFormedAttestationToken(const std::string& text);

}  // namespace kestrovan::devserver
