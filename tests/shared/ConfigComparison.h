/*
 * Compares two configurations getter by getter, so a failed test names the top-level field that
 * differs. Small helpers turn the nested records into tuples, which do have ==, and the main
 * function calls them for the records it finds. A field added to the configuration or to one of
 * those records must be added here as well, or a difference in it goes unnoticed. The colour
 * printer sits in the colour's own namespace because GoogleTest finds such functions by
 * argument-dependent lookup.
 */
#pragma once
// Field-by-field comparison of two configurations for tests (the records have no ==).

#include "KestrovanLive/shared/KestrovanConfig.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

namespace kestrovan {

// Readable colours in failure messages.
inline void PrintTo(const Color& c, std::ostream* os) {
    *os << "rgba(" << c.red << ", " << c.green << ", " << c.blue << ", " << c.opacity << ")";
}

}  // namespace kestrovan

namespace kestrovan::testing {

// Deducing std::tuple from the arguments stores copies, so the result does not depend on f staying
// alive.
inline auto specFields(const FrameSpec& f) { return std::tuple(f.width(), f.height(), f.quality()); }

inline auto securityFields(const SecurityConfig& s) {
    return std::tuple(s.responseEncryption, s.mode, s.hybridEncryption, s.publicKeySource, s.publicKeyUrl,
                      s.integratorPublicKeyB64, s.cachePublicKey, s.cacheDurationMinutes, s.sessionKeys);
}

inline auto guideFields(const GuideColors& g) {
    return std::tuple(g.accent, g.skin, g.ink, g.face, g.track, g.background);
}

/// Expects every one of the 37 fields to be equal.
inline void expectSameConfig(const KestrovanConfig& a, const KestrovanConfig& b, const std::string& context) {
    // Adds the context to failures reported until this function returns, which tells a looping
    // caller's cases apart.
    SCOPED_TRACE(context);
    EXPECT_EQ(a.baseURL(), b.baseURL());
    EXPECT_EQ(a.subjectId(), b.subjectId());
    EXPECT_EQ(a.encryptedResultOnly(), b.encryptedResultOnly());
    EXPECT_EQ(a.returnImagesOnly(), b.returnImagesOnly());
    // Both records must be present or both absent before either is read. A failed ASSERT leaves
    // this function, skipping the remaining fields, but the calling test goes on.
    ASSERT_EQ(a.security().has_value(), b.security().has_value());
    if (a.security()) {
        // Compared as a plain condition, so a failure says that the records differ but not in
        // which field.
        EXPECT_TRUE(securityFields(*a.security()) == securityFields(*b.security()));
    }
    EXPECT_EQ(a.livenessMode(), b.livenessMode());
    EXPECT_EQ(a.actionCount(), b.actionCount());
    EXPECT_EQ(a.activeIllumination(), b.activeIllumination());
    EXPECT_EQ(a.maxFrames(), b.maxFrames());
    EXPECT_EQ(a.submitToServer(), b.submitToServer());
    EXPECT_EQ(a.showConsentScreen(), b.showConsentScreen());
    EXPECT_EQ(a.requireLocation(), b.requireLocation());
    EXPECT_EQ(a.recordVideo(), b.recordVideo());
    EXPECT_EQ(a.termsURL(), b.termsURL());
    EXPECT_EQ(a.partnerName(), b.partnerName());
    EXPECT_EQ(a.privacyPolicyURL(), b.privacyPolicyURL());
    EXPECT_EQ(a.partnerLogo(), b.partnerLogo());
    EXPECT_EQ(a.language(), b.language());
    EXPECT_EQ(a.strings(), b.strings());
    EXPECT_EQ(a.helpURL(), b.helpURL());
    EXPECT_EQ(a.forceVisionEngine(), b.forceVisionEngine());
    EXPECT_EQ(a.requireDepth(), b.requireDepth());
    EXPECT_EQ(a.debugPose(), b.debugPose());
    EXPECT_EQ(a.diagnostics(), b.diagnostics());
    EXPECT_EQ(specFields(a.selfieSpec()), specFields(b.selfieSpec()));
    EXPECT_EQ(specFields(a.actionSpec()), specFields(b.actionSpec()));
    ASSERT_EQ(a.echoFrameSpec().has_value(), b.echoFrameSpec().has_value());
    if (a.echoFrameSpec()) {
        EXPECT_EQ(specFields(*a.echoFrameSpec()), specFields(*b.echoFrameSpec()));
    }
    EXPECT_EQ(a.showBranding(), b.showBranding());
    EXPECT_EQ(a.brandColor(), b.brandColor());
    EXPECT_EQ(a.pageColor(), b.pageColor());
    EXPECT_EQ(a.cardColor(), b.cardColor());
    EXPECT_EQ(a.stageColor(), b.stageColor());
    EXPECT_EQ(a.successColor(), b.successColor());
    EXPECT_EQ(a.errorColor(), b.errorColor());
    EXPECT_TRUE(guideFields(a.guideColors()) == guideFields(b.guideColors()));
    EXPECT_EQ(a.titleSize(), b.titleSize());
    EXPECT_EQ(a.hintSize(), b.hintSize());
}

}  // namespace kestrovan::testing
