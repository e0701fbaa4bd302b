/*
 * Checks the steps before the capture: an optional consent gate, an optional location gate, then
 * the capture itself. Each event returns an effect that says whether the stage changed, whether to
 * cancel, and which result to report, so the caller acts on the effect and reads the new screen
 * afterwards. An event from a gate that is not showing has no effect. Cancelling, failing or
 * declining leaves the stage where it is.
 */
#include "KestrovanLive/screens/logic/LivenessStages.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

using Screen = LivenessStages::Screen;

TEST(LivenessStages, WhereTheScreenStarts) {
    struct Case {
        bool consent;
        bool location;
        int stage;
        Screen screen;
    };
    // Consent is stage 0, whatever the location setting. Without it the screen starts in stage 1,
    // where the location flag chooses between the gate and the capture.
    const Case cases[] = {
        {true, true, 0, Screen::consentGate},
        {true, false, 0, Screen::consentGate},
        {false, true, 1, Screen::locationGate},
        {false, false, 1, Screen::capture},  // capture at once, in stage 1
    };
    for (const Case& c : cases) {
        const LivenessStages stages(c.consent, c.location);
        EXPECT_EQ(stages.stage(), c.stage);
        EXPECT_EQ(stages.screen(), c.screen);
    }
}

TEST(LivenessStages, ThroughBothGates) {
    const auto config = KestrovanConfig::defaults("https://svc", "subject-7");
    LivenessStages stages(true, true);
    // A fix arriving while the consent gate shows must not skip that gate.
    EXPECT_FALSE(stages.locationFixed().stageChanged);  // not the gate shown
    EXPECT_TRUE(stages.consentGiven().stageChanged);
    EXPECT_EQ(stages.screen(), Screen::locationGate);
    EXPECT_FALSE(stages.consentGiven().stageChanged);  // consent is behind us

    // Cancelling only asks the caller to cancel. The stage stays at 1, so the later failure and
    // fix still find the location gate showing.
    const auto cancel = stages.locationCancelled();
    EXPECT_TRUE(cancel.cancel);
    EXPECT_EQ(stages.stage(), 1);

    const auto failed = stages.locationFailed(config, "location_denied");
    // The failure code passes unchanged into an error result.
    ASSERT_TRUE(failed.result);
    EXPECT_EQ(failed.result->outcome(), "error");
    EXPECT_EQ(failed.result->errorCode(), "location_denied");
    EXPECT_EQ(stages.stage(), 1);

    EXPECT_TRUE(stages.locationFixed().stageChanged);
    EXPECT_EQ(stages.stage(), 2);
    EXPECT_EQ(stages.screen(), Screen::capture);
    // Once the capture shows, a late failure from the location gate gives no result.
    EXPECT_FALSE(stages.locationFailed(config, "location_denied").result);
}

TEST(LivenessStages, DecliningConsentGivesTheGateResult) {
    auto config = KestrovanConfig::defaults("https://svc", "subject-7");
    LivenessStages stages(true, false);
    // Declining ends the check with a result and no change of stage, so the caller has to close
    // the screen itself.
    const auto effect = stages.consentDeclined(config);
    EXPECT_FALSE(effect.stageChanged);
    EXPECT_EQ(stages.stage(), 0);
    ASSERT_TRUE(effect.result);
    const KestrovanResult& r = *effect.result;
    EXPECT_EQ(r.outcome(), "cancelled");
    EXPECT_FALSE(r.isLive());
    EXPECT_EQ(r.errorCode(), "consent_declined");
    EXPECT_TRUE(r.frameImagesB64().empty());
    EXPECT_EQ(r.subjectId(), "subject-7");
    // One test for all the optional fields: a single one that is set would make the whole
    // expression true.
    EXPECT_FALSE(r.score() || r.selfieImageB64() || r.rawJson() || r.assurance() || r.encryptedPayload() ||
                 r.requestId());
    // Protection is on in the default configuration, yet a gate result is never sealed.
    EXPECT_EQ(r.payloadJson(),
              R"({"type":"liveness","outcome":"cancelled","is_live":false,"score":null,"selfie_image":null,)"
              R"("liveliness_images":[],"device":null,"network":null,"location":null,"error_code":"consent_declined"})");
}

}  // namespace
}  // namespace kestrovan
