/*
 * Turns the service's reply and the session's own checks into one decision, and that decision into
 * the result for the host. decideOutcome only computes: it reads the reply, may turn "live" into
 * "not_live", and fills in the texts, cue, pause and log record for the caller to act on.
 * verdictResult then combines the decision with a reply, which should be the one the decision was
 * made from. capturedResult needs neither.
 */
#include "KestrovanLive/session/OutcomeRules.h"

#include "KestrovanLive/session/PrettyJson.h"
#include "KestrovanLive/shared/Localization.h"

#include <cmath>
#include <limits>
#include <utility>

namespace kestrovan {

namespace {

// A missing key, a value of another type and a reply that is not an object all give nullopt. An
// empty text is returned as it stands, so a caller that minds must test for it.
std::optional<std::string> textAt(const Value& reply, const char* key) {
    if (!reply.is_object()) return std::nullopt;
    const auto found = reply.find(key);
    if (found == reply.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::string OutcomeDecision::big() const { return localized(bigKey); }

std::string OutcomeDecision::hint() const { return hintKey ? localized(*hintKey) : literalHint; }

std::int64_t replyScore(const Value& reply) {
    if (!reply.is_object()) return 0;
    const auto found = reply.find("score");
    if (found == reply.end() || !found->is_number()) return 0;
    const double scaled = std::trunc(found->get<double>() * 100);
    // Casting a double outside the 64-bit range is undefined, so both ends are cut off first. 2^63
    // is exact as a double and already too large, hence >=; -2^63 still fits, hence the strict <
    // on that side.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(scaled)) return 0;
    if (scaled >= limit) return std::numeric_limits<std::int64_t>::max();
    if (scaled < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(scaled);
}

std::optional<std::string> replyBestFaceImage(const Value& reply) {
    auto image = textAt(reply, "best_face_image");
    // Treating empty as absent lets verdictResult fall back to the selfie.
    if (image && image->empty()) return std::nullopt;
    return image;
}

OutcomeDecision decideOutcome(const Value& reply, const OutcomeInputs& inputs) {
    OutcomeDecision decision;
    decision.reported = textAt(reply, "outcome").value_or("error");
    // Seven frames never reject, whatever the score; eight frames at exactly 0.65 do.
    decision.padReject = inputs.padCount > padRejectMinCount && inputs.padScore >= padRejectScore;
    decision.depthReject = !inputs.gatePass;
    // The local checks can only take a "live" away. A reported "not_live" with padReject set is
    // not a downgrade and gets the plain outcome hint. The score is left alone: a downgraded 0.75
    // still yields 75.
    const bool downgraded = decision.reported == "live" && (decision.padReject || decision.depthReject);
    decision.finalOutcome = downgraded ? "not_live" : decision.reported;
    decision.score = replyScore(reply);

    decision.flowDoneExtra = Value::object();
    decision.flowDoneExtra["score"] = decision.score;
    decision.flowDoneExtra["timeouts"] = inputs.uxTimeouts;
    decision.flowDoneExtra["swaps"] = inputs.uxSwaps;
    decision.flowDoneExtra["depth_reject"] = decision.depthReject;
    decision.flowDoneExtra["depth_relief"] = inputs.depth ? static_cast<double>(inputs.depth->relief()) : 0.0;

    const bool live = decision.finalOutcome == "live";
    // Only the presentation changes here; finalOutcome keeps the verdict for verdictResult.
    if (inputs.imagesOnly) {
        decision.shownOutcome = "captured";
        decision.bigKey = "captured";
        decision.literalHint = "";
        decision.cue = DoneCue::success;
    } else {
        decision.shownOutcome = decision.finalOutcome;
        decision.cue = live ? DoneCue::success : DoneCue::doubleHaptic;
        decision.bigKey = live ? "verified" : "not_verified";
        // When both checks reject, the pad hint wins.
        if (downgraded && decision.padReject) {
            decision.hintKey = "pad_failed";
        } else if (downgraded) {
            decision.hintKey = "depth_failed";
        } else {
            decision.literalHint = "Outcome: " + decision.finalOutcome;
        }
    }
    decision.pauseBeforeDelivery = inputs.imagesOnly || live;
    return decision;
}

KestrovanResult verdictResult(const OutcomeDecision& decision, const Value& reply, std::optional<std::string> selfie,
                              std::vector<std::string> resultImages, std::string assurance, std::string subjectId) {
    auto image = replyBestFaceImage(reply);
    return KestrovanResult(decision.finalOutcome, decision.finalOutcome == "live", decision.score,
                           image ? std::move(image) : std::move(selfie), std::move(resultImages), std::nullopt,
                           prettyJson(reply), std::move(assurance), std::nullopt, std::nullopt, std::move(subjectId),
                           textAt(reply, "request_id"));
}

KestrovanResult capturedResult(std::optional<std::string> selfie, std::vector<std::string> resultImages) {
    return KestrovanResult("captured", false, std::nullopt, std::move(selfie), std::move(resultImages), std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace kestrovan
