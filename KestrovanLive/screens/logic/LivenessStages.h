#pragma once
// The public screen's stage machine: consent gate, location gate, capture screen, and the
// results with which a gate ends a capture before any session starts.

#include "KestrovanLive/shared/KestrovanConfig.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrovan {

/// The result of leaving at a gate: `outcome` and `errorCode` as given, not live, no
/// images, the configuration's subject, and as payload the compact JSON object "type"
/// "liveness", "outcome", "is_live" false, "score" null, "selfie_image" null,
/// "liveliness_images" [], "device" null, "network" null, "location" null, "error_code"
/// (in this order). It reaches the host as it is: never sealed or re-encoded.
KestrovanResult gateResult(const KestrovanConfig& config, std::string_view outcome, std::string_view code);

/// Which screen a stage shows. Events of a gate that is not shown are ignored.
class LivenessStages {
public:
    enum class Screen { consentGate, locationGate, capture };

    /// What an event asks of the public screen.
    struct Effect {
        /// The stage changed; the change animates (0.45 s ease-in-out).
        bool stageChanged = false;
        /// A gate result to hand to the host's result callback.
        std::optional<KestrovanResult> result;
        /// Call the host's cancel callback.
        bool cancel = false;
    };

    /// Stage 0 with the consent screen, else 1.
    LivenessStages(bool showConsentScreen, bool requireLocation);

    /// 0 consent, 1 location, 2 capture.
    int stage() const noexcept { return stage_; }
    /// Stage 0: the consent gate; stage 1 with the location gate required: the location
    /// gate; otherwise the capture screen.
    Screen screen() const noexcept;

    /// Consent given: to stage 1.
    Effect consentGiven();
    /// Consent declined: the gate result "cancelled" / "consent_declined"; the stage stays.
    Effect consentDeclined(const KestrovanConfig& config);
    /// The location gate has a fix: to stage 2 (the caller stores the fix first).
    Effect locationFixed();
    /// The location gate failed with `code`: the gate result "error" / `code`; the stage stays.
    Effect locationFailed(const KestrovanConfig& config, std::string_view code);
    /// The location gate was cancelled: the host's cancel; the stage stays.
    Effect locationCancelled();

private:
    int stage_;
    bool requireLocation_;
};

}  // namespace kestrovan
