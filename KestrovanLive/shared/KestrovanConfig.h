#pragma once
// The one public configuration record of the library.

#include "KestrovanLive/BuildSettings.h"
#include "KestrovanLive/platform/host/HostImage.h"
#include "KestrovanLive/shared/Color.h"
#include "KestrovanLive/shared/FrameSpec.h"
#include "KestrovanLive/shared/GuideColors.h"
#include "KestrovanLive/shared/LivenessMode.h"
#include "KestrovanLive/shared/SecurityConfig.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

namespace kestrovan {

/// Everything a host can choose about one capture: the service, result protection, the
/// session's behaviour, the screens' texts and colours. A plain value: every part of the
/// library that needs it keeps its own copy. The first four fields are fixed at
/// construction (getters only); the others have setters.
class KestrovanConfig {
public:
    /// Takes the 30 values that have no default, in this order. The other seven fields
    /// start as: `recordVideo` false, `partnerName` absent, `privacyPolicyURL`
    /// `defaultPrivacyPolicyURL`, `partnerLogo` absent, `language` absent, `strings` empty,
    /// `guideColors` `GuideColors::defaultSet()`.
    KestrovanConfig(std::string baseURL, std::string subjectId, bool encryptedResultOnly, bool returnImagesOnly,
                    std::optional<SecurityConfig> security, LivenessMode livenessMode, std::int64_t actionCount,
                    bool activeIllumination, std::int64_t maxFrames, bool submitToServer, bool showConsentScreen,
                    bool requireLocation, std::optional<std::string> termsURL, std::optional<std::string> helpURL,
                    bool forceVisionEngine, bool requireDepth, bool debugPose, bool diagnostics,
                    FrameSpec selfieSpec, FrameSpec actionSpec, std::optional<FrameSpec> echoFrameSpec,
                    bool showBranding, Color brandColor, Color pageColor, Color cardColor, Color stageColor,
                    Color successColor, Color errorColor, double titleSize, double hintSize);

    /// The configuration used when the host gives only a service and a subject: images-only
    /// results sealed with `SecurityConfig::defaults()`, active mode with 3 actions and the
    /// illumination step, at most 8 frames, submitted, no consent or location gate,
    /// diagnostics on, branding on, selfie 540 x 720 at 0.85, action frames 480 x 640 at
    /// 0.7, echoed frames 360 x 480 at 0.6, the brand palette, title 24 and hint 18 points.
    static KestrovanConfig defaults(std::string baseURL, std::string subjectId);

    /// The consent notice's link when the host sets none (build setting
    /// KV_DEFAULT_PRIVACY_POLICY_URL).
    static constexpr std::string_view defaultPrivacyPolicyURL = build::defaultPrivacyPolicyURL;

    /// True when the consent gate is on and has something to show: a partner name that is
    /// not blank, or a non-empty privacy-policy link.
    bool showsConsentNotice() const;

    /// True when the delivered result is protected: `security` is present and its
    /// `responseEncryption` is on.
    bool responseEncryptionOn() const { return security_.has_value() && security_->responseEncryption; }

    // Fixed at construction.

    /// Base URL of the verification service.
    const std::string& baseURL() const { return baseURL_; }
    /// The integrator's identifier of the person.
    const std::string& subjectId() const { return subjectId_; }
    /// Drop the plain payload where the tenant envelope is produced.
    bool encryptedResultOnly() const { return encryptedResultOnly_; }
    /// Deliver the images-only result form.
    bool returnImagesOnly() const { return returnImagesOnly_; }

    // Changeable.

    /// Result protection; absent = off.
    const std::optional<SecurityConfig>& security() const { return security_; }
    void setSecurity(std::optional<SecurityConfig> value) { security_ = std::move(value); }
    /// Passive wait or active challenges.
    LivenessMode livenessMode() const { return livenessMode_; }
    void setLivenessMode(LivenessMode value) { livenessMode_ = value; }
    /// Number of challenge actions.
    std::int64_t actionCount() const { return actionCount_; }
    void setActionCount(std::int64_t value) { actionCount_ = value; }
    /// Run the colour-illumination step.
    bool activeIllumination() const { return activeIllumination_; }
    void setActiveIllumination(bool value) { activeIllumination_ = value; }
    /// Most frames submitted.
    std::int64_t maxFrames() const { return maxFrames_; }
    void setMaxFrames(std::int64_t value) { maxFrames_ = value; }
    /// Submit to the service; false gives a local "captured" result.
    bool submitToServer() const { return submitToServer_; }
    void setSubmitToServer(bool value) { submitToServer_ = value; }
    /// Show the consent gate first.
    bool showConsentScreen() const { return showConsentScreen_; }
    void setShowConsentScreen(bool value) { showConsentScreen_ = value; }
    /// Show the location gate; a location is then mandatory at submission.
    bool requireLocation() const { return requireLocation_; }
    void setRequireLocation(bool value) { requireLocation_ = value; }
    /// Record the short video clip.
    bool recordVideo() const { return recordVideo_; }
    void setRecordVideo(bool value) { recordVideo_ = value; }
    /// Terms link, carried for the host only.
    const std::optional<std::string>& termsURL() const { return termsURL_; }
    void setTermsURL(std::optional<std::string> value) { termsURL_ = std::move(value); }
    /// The integrator's display name.
    const std::optional<std::string>& partnerName() const { return partnerName_; }
    void setPartnerName(std::optional<std::string> value) { partnerName_ = std::move(value); }
    /// Link of the consent notice.
    const std::optional<std::string>& privacyPolicyURL() const { return privacyPolicyURL_; }
    void setPrivacyPolicyURL(std::optional<std::string> value) { privacyPolicyURL_ = std::move(value); }
    /// The integrator's logo in the top bar.
    const std::optional<HostImage>& partnerLogo() const { return partnerLogo_; }
    void setPartnerLogo(std::optional<HostImage> value) { partnerLogo_ = std::move(value); }
    /// UI language tag, e.g. "fr" or "fr_CA".
    const std::optional<std::string>& language() const { return language_; }
    void setLanguage(std::optional<std::string> value) { language_ = std::move(value); }
    /// UI text overrides by text key.
    const std::map<std::string, std::string>& strings() const { return strings_; }
    void setStrings(std::map<std::string, std::string> value) { strings_ = std::move(value); }
    /// Help link in the top bar.
    const std::optional<std::string>& helpURL() const { return helpURL_; }
    void setHelpURL(std::optional<std::string> value) { helpURL_ = std::move(value); }
    /// Always use the landmark camera engine.
    bool forceVisionEngine() const { return forceVisionEngine_; }
    void setForceVisionEngine(bool value) { forceVisionEngine_ = value; }
    /// Depth relief is mandatory for a "live" verdict.
    bool requireDepth() const { return requireDepth_; }
    void setRequireDepth(bool value) { requireDepth_ = value; }
    /// Show the pose debugging text during actions.
    bool debugPose() const { return debugPose_; }
    void setDebugPose(bool value) { debugPose_ = value; }
    /// Enable the remote client log.
    bool diagnostics() const { return diagnostics_; }
    void setDiagnostics(bool value) { diagnostics_ = value; }
    /// Selfie proof size and quality.
    const FrameSpec& selfieSpec() const { return selfieSpec_; }
    void setSelfieSpec(FrameSpec value) { selfieSpec_ = value; }
    /// Action proof size and quality.
    const FrameSpec& actionSpec() const { return actionSpec_; }
    void setActionSpec(FrameSpec value) { actionSpec_ = value; }
    /// Re-encoding of frames echoed in the result; absent = none.
    const std::optional<FrameSpec>& echoFrameSpec() const { return echoFrameSpec_; }
    void setEchoFrameSpec(std::optional<FrameSpec> value) { echoFrameSpec_ = value; }
    /// Show the maker's mark when there is no partner logo.
    bool showBranding() const { return showBranding_; }
    void setShowBranding(bool value) { showBranding_ = value; }
    /// Brand colour of the gates; the guide's accent when the guide has none.
    const Color& brandColor() const { return brandColor_; }
    void setBrandColor(Color value) { brandColor_ = value; }
    /// Page background.
    const Color& pageColor() const { return pageColor_; }
    void setPageColor(Color value) { pageColor_ = value; }
    /// Card background of the gates.
    const Color& cardColor() const { return cardColor_; }
    void setCardColor(Color value) { cardColor_ = value; }
    /// Background of the capture stage.
    const Color& stageColor() const { return stageColor_; }
    void setStageColor(Color value) { stageColor_ = value; }
    /// Ring and badge in the good state.
    const Color& successColor() const { return successColor_; }
    void setSuccessColor(Color value) { successColor_ = value; }
    /// Ring, hint and guide accent in the wrong or alert state.
    const Color& errorColor() const { return errorColor_; }
    void setErrorColor(Color value) { errorColor_ = value; }
    /// Colours of the guide animation.
    const GuideColors& guideColors() const { return guideColors_; }
    void setGuideColors(GuideColors value) { guideColors_ = value; }
    /// Point size of the big title.
    double titleSize() const { return titleSize_; }
    void setTitleSize(double value) { titleSize_ = value; }
    /// Point size of the hint line.
    double hintSize() const { return hintSize_; }
    void setHintSize(double value) { hintSize_ = value; }

private:
    std::string baseURL_;
    std::string subjectId_;
    bool encryptedResultOnly_;
    bool returnImagesOnly_;
    std::optional<SecurityConfig> security_;
    LivenessMode livenessMode_;
    std::int64_t actionCount_;
    bool activeIllumination_;
    std::int64_t maxFrames_;
    bool submitToServer_;
    bool showConsentScreen_;
    bool requireLocation_;
    bool recordVideo_ = false;
    std::optional<std::string> termsURL_;
    std::optional<std::string> partnerName_;
    std::optional<std::string> privacyPolicyURL_ = std::string(defaultPrivacyPolicyURL);
    std::optional<HostImage> partnerLogo_;
    std::optional<std::string> language_;
    std::map<std::string, std::string> strings_;
    std::optional<std::string> helpURL_;
    bool forceVisionEngine_;
    bool requireDepth_;
    bool debugPose_;
    bool diagnostics_;
    FrameSpec selfieSpec_;
    FrameSpec actionSpec_;
    std::optional<FrameSpec> echoFrameSpec_;
    bool showBranding_;
    Color brandColor_;
    Color pageColor_;
    Color cardColor_;
    Color stageColor_;
    Color successColor_;
    Color errorColor_;
    GuideColors guideColors_ = GuideColors::defaultSet();
    double titleSize_;
    double hintSize_;
};

}  // namespace kestrovan
