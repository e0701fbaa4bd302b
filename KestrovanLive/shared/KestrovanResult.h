#pragma once
// The one result a session delivers to the host.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan {

/// Outcome of a capture: a service verdict ("live", "not_live", "referred", ...) or one of
/// "captured", "cancelled", "error", with whatever the delivery form carries. Fixed once
/// built.
class KestrovanResult {
public:
    KestrovanResult(std::string outcome, bool isLive, std::optional<std::int64_t> score,
                    std::optional<std::string> selfieImageB64, std::vector<std::string> frameImagesB64,
                    std::optional<std::string> errorCode, std::optional<std::string> rawJson,
                    std::optional<std::string> assurance, std::optional<std::string> payloadJson,
                    std::optional<std::string> encryptedPayload, std::optional<std::string> subjectId,
                    std::optional<std::string> requestId)
        : outcome_(std::move(outcome)),
          isLive_(isLive),
          score_(score),
          selfieImageB64_(std::move(selfieImageB64)),
          frameImagesB64_(std::move(frameImagesB64)),
          errorCode_(std::move(errorCode)),
          rawJson_(std::move(rawJson)),
          assurance_(std::move(assurance)),
          payloadJson_(std::move(payloadJson)),
          encryptedPayload_(std::move(encryptedPayload)),
          subjectId_(std::move(subjectId)),
          requestId_(std::move(requestId)) {}

    /// The outcome text.
    const std::string& outcome() const { return outcome_; }
    /// The final outcome is "live"; the sealed and images-only forms always carry false.
    bool isLive() const { return isLive_; }
    /// The service's score times 100, as a whole number.
    const std::optional<std::int64_t>& score() const { return score_; }
    /// The selfie, base64 JPEG.
    const std::optional<std::string>& selfieImageB64() const { return selfieImageB64_; }
    /// The session's frames echoed to the host, base64 JPEG.
    const std::vector<std::string>& frameImagesB64() const { return frameImagesB64_; }
    /// A `KestrovanError` code when the session failed or was cancelled.
    const std::optional<std::string>& errorCode() const { return errorCode_; }
    /// The verification service's reply as JSON text.
    const std::optional<std::string>& rawJson() const { return rawJson_; }
    /// Assurance level of the capture, "high" or "standard".
    const std::optional<std::string>& assurance() const { return assurance_; }
    /// The result payload as JSON text.
    const std::optional<std::string>& payloadJson() const { return payloadJson_; }
    /// The sealed payload (base64 envelope) when result protection is on.
    const std::optional<std::string>& encryptedPayload() const { return encryptedPayload_; }
    /// The configuration's subject identifier.
    const std::optional<std::string>& subjectId() const { return subjectId_; }
    /// The service's verification request identifier.
    const std::optional<std::string>& requestId() const { return requestId_; }

    /// True exactly when `outcome` is "live" (case-sensitive); `isLive` plays no part.
    bool passed() const { return outcome_ == "live"; }

private:
    std::string outcome_;
    bool isLive_;
    std::optional<std::int64_t> score_;
    std::optional<std::string> selfieImageB64_;
    std::vector<std::string> frameImagesB64_;
    std::optional<std::string> errorCode_;
    std::optional<std::string> rawJson_;
    std::optional<std::string> assurance_;
    std::optional<std::string> payloadJson_;
    std::optional<std::string> encryptedPayload_;
    std::optional<std::string> subjectId_;
    std::optional<std::string> requestId_;
};

}  // namespace kestrovan
