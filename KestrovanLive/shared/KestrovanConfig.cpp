/*
 * Builds the configuration record and decides from its current values whether the consent notice
 * has anything to show. `defaults` hands the constructor a complete set of values, and a host can
 * then adjust the changeable ones through setters. The consent decision is worked out anew at each
 * call, so it follows later changes to the gate, the partner name and the link.
 */
#include "KestrovanLive/shared/KestrovanConfig.h"

#include "KestrovanLive/shared/UnicodeText.h"

namespace kestrovan {

// Stores the values as given, without range checks or clamping. Members are initialised in the
// order the class declares them, whatever the order of this list, so a new member belongs at the
// same place in both. Members missing from the list take the initial values written in the class.
KestrovanConfig::KestrovanConfig(std::string baseURL, std::string subjectId, bool encryptedResultOnly,
                                 bool returnImagesOnly, std::optional<SecurityConfig> security,
                                 LivenessMode livenessMode, std::int64_t actionCount, bool activeIllumination,
                                 std::int64_t maxFrames, bool submitToServer, bool showConsentScreen,
                                 bool requireLocation, std::optional<std::string> termsURL,
                                 std::optional<std::string> helpURL, bool forceVisionEngine, bool requireDepth,
                                 bool debugPose, bool diagnostics, FrameSpec selfieSpec, FrameSpec actionSpec,
                                 std::optional<FrameSpec> echoFrameSpec, bool showBranding, Color brandColor,
                                 Color pageColor, Color cardColor, Color stageColor, Color successColor,
                                 Color errorColor, double titleSize, double hintSize)
    : baseURL_(std::move(baseURL)),
      subjectId_(std::move(subjectId)),
      encryptedResultOnly_(encryptedResultOnly),
      returnImagesOnly_(returnImagesOnly),
      security_(std::move(security)),
      livenessMode_(livenessMode),
      actionCount_(actionCount),
      activeIllumination_(activeIllumination),
      maxFrames_(maxFrames),
      submitToServer_(submitToServer),
      showConsentScreen_(showConsentScreen),
      requireLocation_(requireLocation),
      termsURL_(std::move(termsURL)),
      helpURL_(std::move(helpURL)),
      forceVisionEngine_(forceVisionEngine),
      requireDepth_(requireDepth),
      debugPose_(debugPose),
      diagnostics_(diagnostics),
      selfieSpec_(selfieSpec),
      actionSpec_(actionSpec),
      echoFrameSpec_(echoFrameSpec),
      showBranding_(showBranding),
      brandColor_(brandColor),
      pageColor_(pageColor),
      cardColor_(cardColor),
      stageColor_(stageColor),
      successColor_(successColor),
      errorColor_(errorColor),
      titleSize_(titleSize),
      hintSize_(hintSize) {}

// `DictionaryBridge::config` takes its fallback colours, sizes and frame specs from here, so a
// change to those also reaches hosts that configure through a map.
KestrovanConfig KestrovanConfig::defaults(std::string baseURL, std::string subjectId) {
    return KestrovanConfig(std::move(baseURL), std::move(subjectId),
                           /*encryptedResultOnly=*/true,
                           /*returnImagesOnly=*/true,
                           SecurityConfig::defaults(), LivenessMode::active,
                           /*actionCount=*/3,
                           /*activeIllumination=*/true,
                           /*maxFrames=*/8,
                           /*submitToServer=*/true,
                           /*showConsentScreen=*/false,
                           /*requireLocation=*/false,
                           /*termsURL=*/std::nullopt,
                           /*helpURL=*/std::nullopt,
                           /*forceVisionEngine=*/false,
                           /*requireDepth=*/false,
                           /*debugPose=*/false,
                           /*diagnostics=*/true, FrameSpec(540, 720, 0.85), FrameSpec(480, 640, 0.7),
                           FrameSpec(360, 480, 0.6),
                           /*showBranding=*/true, Color::srgb(0.098, 0.635, 0.161), Color::white(),
                           Color::srgb(0.969, 0.969, 0.969), Color::srgb(0.945, 1, 0.945),
                           Color::srgb(0.153, 0.784, 0.267), Color::srgb(0.937, 0.267, 0.267),
                           /*titleSize=*/24, /*hintSize=*/18);
}

bool KestrovanConfig::showsConsentNotice() const {
    if (!showConsentScreen_) return false;
    // A name made only of white space counts as no name: with "  " and the link removed, the
    // notice is not shown.
    const bool named = partnerName_ && !trimWhiteSpace(*partnerName_).empty();
    // The link starts as the built-in default, so a host that turns the gate on and sets neither
    // name nor link still gets the notice whenever that default is not empty.
    const bool linked = privacyPolicyURL_ && !privacyPolicyURL_->empty();
    return named || linked;
}

}  // namespace kestrovan
