/*
 * Builds a complete configuration from four optional arguments, so a session test states just what
 * it depends on. A default configuration is made first, and its getters fill in the constructor
 * arguments that follow the security record.
 */
#pragma once
// A configuration for session tests whose fixed fields the test chooses; the rest are the
// defaults and can be changed through the setters.

#include "KestrovanLive/shared/KestrovanConfig.h"

#include <optional>
#include <string>
#include <utility>

namespace kestrovan::testing {

inline KestrovanConfig testConfig(std::string baseURL = "https://svc.example", bool returnImagesOnly = false,
                                  std::optional<SecurityConfig> security = std::nullopt,
                                  std::string subjectId = "subject-1") {
    // Takes both strings by name, not moved, because the constructor call below still needs their
    // contents.
    const KestrovanConfig base = KestrovanConfig::defaults(baseURL, subjectId);
    // The security record is the argument as given, not the one in base, so a call without
    // arguments passes nullopt.
    return KestrovanConfig(std::move(baseURL), std::move(subjectId), false, returnImagesOnly, std::move(security),
                           base.livenessMode(), base.actionCount(), base.activeIllumination(), base.maxFrames(),
                           base.submitToServer(), base.showConsentScreen(), base.requireLocation(), base.termsURL(),
                           base.helpURL(), base.forceVisionEngine(), base.requireDepth(), base.debugPose(),
                           base.diagnostics(), base.selfieSpec(), base.actionSpec(), base.echoFrameSpec(),
                           base.showBranding(), base.brandColor(), base.pageColor(), base.cardColor(),
                           base.stageColor(), base.successColor(), base.errorColor(), base.titleSize(),
                           base.hintSize());
}

}  // namespace kestrovan::testing
