/*
 * Moves a stage number forward and derives the shown screen from it and the location requirement.
 * Each event handler first checks that its gate is the one shown, then either advances the stage
 * or returns an Effect for the caller to carry out; nothing here calls the host. Declines,
 * failures and cancels leave the stage alone, so a repeated event yields its effect again.
 */
#include "KestrovanLive/screens/logic/LivenessStages.h"

#include "KestrovanLive/platform/value/Value.h"

#include <string>
#include <vector>

namespace kestrovan {

KestrovanResult gateResult(const KestrovanConfig& config, std::string_view outcome, std::string_view code) {
    Value payload = Value::object();
    payload["type"] = "liveness";
    payload["outcome"] = std::string(outcome);
    payload["is_live"] = false;
    payload["score"] = nullptr;
    payload["selfie_image"] = nullptr;
    payload["liveliness_images"] = Value::array();
    payload["device"] = nullptr;
    payload["network"] = nullptr;
    payload["location"] = nullptr;
    payload["error_code"] = std::string(code);
    // The outcome and code go in twice, as fields of the result and inside the serialised payload,
    // so a change to one must be made to both.
    return KestrovanResult(std::string(outcome), false, std::nullopt, std::nullopt, {}, std::string(code),
                           std::nullopt, std::nullopt, toJson(payload), std::nullopt, config.subjectId(),
                           std::nullopt);
}

LivenessStages::LivenessStages(bool showConsentScreen, bool requireLocation)
    : stage_(showConsentScreen ? 0 : 1), requireLocation_(requireLocation) {}

LivenessStages::Screen LivenessStages::screen() const noexcept {
    if (stage_ == 0) return Screen::consentGate;
    // Without a required location stage 1 falls through to the capture screen, so the stage then
    // rests at 1 and locationFixed() is ignored.
    if (stage_ == 1 && requireLocation_) return Screen::locationGate;
    return Screen::capture;
}

LivenessStages::Effect LivenessStages::consentGiven() {
    if (screen() != Screen::consentGate) return {};
    stage_ = 1;
    return {.stageChanged = true, .result = std::nullopt, .cancel = false};
}

LivenessStages::Effect LivenessStages::consentDeclined(const KestrovanConfig& config) {
    if (screen() != Screen::consentGate) return {};
    return {.stageChanged = false, .result = gateResult(config, "cancelled", "consent_declined"), .cancel = false};
}

LivenessStages::Effect LivenessStages::locationFixed() {
    if (screen() != Screen::locationGate) return {};
    stage_ = 2;
    return {.stageChanged = true, .result = std::nullopt, .cancel = false};
}

LivenessStages::Effect LivenessStages::locationFailed(const KestrovanConfig& config, std::string_view code) {
    if (screen() != Screen::locationGate) return {};
    return {.stageChanged = false, .result = gateResult(config, "error", code), .cancel = false};
}

LivenessStages::Effect LivenessStages::locationCancelled() {
    if (screen() != Screen::locationGate) return {};
    return {.stageChanged = false, .result = std::nullopt, .cancel = true};
}

}  // namespace kestrovan
