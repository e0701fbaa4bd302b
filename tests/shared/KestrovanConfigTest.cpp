/*
 * Checks the configuration object in three ways: that the long positional constructor puts its
 * arguments into the right fields, that the ready-made defaults hold the expected values, and that
 * the consent notice is decided correctly from three settings. The key source names are checked
 * for exact spelling in both directions. The default values are written out literally, so changing
 * a default also means changing the expectation here.
 */
#include "KestrovanLive/shared/KestrovanConfig.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

// A configuration whose 30 arguments all differ from the defaults of the seven fields
// the constructor does not take.
KestrovanConfig unusualConfig() {
    // Neighbouring arguments often share a type, so two swapped ones would still compile. Distinct
    // values such as 10 by 20 and 30 by 40 for the frame specs, or 11 and 12 for the text sizes,
    // let the getters expose a swap.
    return KestrovanConfig("https://svc.example", "subject-9", false, false, std::nullopt, LivenessMode::passive, 7,
                           false, 2, false, true, true, std::string("https://terms"), std::string("https://help"),
                           true, true, true, false, FrameSpec(10, 20, 0.1), FrameSpec(30, 40, 0.2), std::nullopt,
                           false, Color::black(), Color::black(), Color::black(), Color::black(), Color::black(),
                           Color::black(), 11, 12);
}

TEST(KestrovanConfig, ConstructorTakesArgumentsInOrderAndDefaultsTheRest) {
    const KestrovanConfig c = unusualConfig();
    EXPECT_EQ(c.baseURL(), "https://svc.example");
    EXPECT_EQ(c.subjectId(), "subject-9");
    EXPECT_FALSE(c.encryptedResultOnly());
    EXPECT_FALSE(c.returnImagesOnly());
    EXPECT_FALSE(c.security().has_value());
    EXPECT_EQ(c.livenessMode(), LivenessMode::passive);
    EXPECT_EQ(c.actionCount(), 7);
    EXPECT_EQ(c.maxFrames(), 2);
    EXPECT_TRUE(c.showConsentScreen());
    EXPECT_TRUE(c.requireLocation());
    EXPECT_EQ(c.termsURL(), "https://terms");
    EXPECT_EQ(c.helpURL(), "https://help");
    EXPECT_TRUE(c.forceVisionEngine());
    EXPECT_FALSE(c.diagnostics());
    // One dimension from each spec is enough to tell them apart, because 10, 20, 30 and 40 are all
    // different.
    EXPECT_EQ(c.selfieSpec().width(), 10);
    EXPECT_EQ(c.actionSpec().height(), 40);
    EXPECT_FALSE(c.echoFrameSpec().has_value());
    EXPECT_EQ(c.titleSize(), 11);
    EXPECT_EQ(c.hintSize(), 12);

    // The seven fields the constructor does not take.
    EXPECT_FALSE(c.recordVideo());
    EXPECT_FALSE(c.partnerName().has_value());
    // The link starts out set, unlike the partner name and logo, which start out absent.
    EXPECT_EQ(c.privacyPolicyURL(), std::string(KestrovanConfig::defaultPrivacyPolicyURL));
    EXPECT_FALSE(c.partnerLogo().has_value());
    EXPECT_FALSE(c.language().has_value());
    EXPECT_TRUE(c.strings().empty());
    const GuideColors g = c.guideColors();
    const GuideColors d = GuideColors::defaultSet();
    // Accent alone has no value of its own here, while the other guide colours arrive filled in.
    EXPECT_FALSE(g.accent.has_value());
    EXPECT_EQ(g.skin, Color::srgb(0.408, 0.322, 0.184));
    EXPECT_EQ(g.ink, Color::black());
    EXPECT_EQ(g.face, Color::white());
    EXPECT_EQ(g.track, d.track);
    EXPECT_EQ(g.background, Color::srgb(0.918, 0.945, 0.98));
}

TEST(KestrovanConfig, DefaultPrivacyPolicyUrlComesFromTheBuildSetting) {
    // The constant has to match the build setting and must not be empty: an empty link would not
    // count as a link when the consent notice is decided.
    EXPECT_EQ(KestrovanConfig::defaultPrivacyPolicyURL, std::string_view(build::defaultPrivacyPolicyURL));
    EXPECT_FALSE(KestrovanConfig::defaultPrivacyPolicyURL.empty());
}

TEST(KestrovanConfig, ShowsConsentNotice) {
    struct Case {
        const char* what;
        bool consentScreen;
        std::optional<std::string> partnerName;
        std::optional<std::string> privacyPolicy;
        bool expected;
    };
    // The constant is a string_view, which does not convert to std::string implicitly, hence the
    // explicit construction.
    const std::string defaultUrl(KestrovanConfig::defaultPrivacyPolicyURL);
    // The notice needs the consent screen switched on and, besides that, a partner name that is
    // not blank or a link that is not empty. Blank covers tabs, line breaks, the no-break space
    // U+00A0 and the ideographic space U+3000. The link is taken as it is, so "" counts as none
    // but a single space counts as a link.
    const Case cases[] = {
        {"consent screen off", false, "Acme", defaultUrl, false},
        {"blank name, empty link", true, "   ", "", false},
        {"no name, no link", true, std::nullopt, std::nullopt, false},
        {"name of tabs and line breaks only", true, "\t\n\u00A0\u3000", std::nullopt, false},
        {"name without link", true, "Acme", std::nullopt, true},
        {"padded name", true, "  Acme  ", "", true},
        {"default link alone", true, std::nullopt, defaultUrl, true},
        {"link of spaces is not trimmed", true, std::nullopt, " ", true},
    };
    for (const auto& c : cases) {
        // Starting from the defaults matters for the link, which is set there; the setter has to
        // overwrite it with nullopt or "" for the rows without one.
        KestrovanConfig config = KestrovanConfig::defaults("", "");
        config.setShowConsentScreen(c.consentScreen);
        config.setPartnerName(c.partnerName);
        config.setPrivacyPolicyURL(c.privacyPolicy);
        EXPECT_EQ(config.showsConsentNotice(), c.expected) << c.what;
    }
}

TEST(SecurityConfig, KeySourceRawValuesMatchExactly) {
    using Source = SecurityConfig::KeySource;
    // Case and surrounding spaces count, and a text that does not match gives nullopt instead of
    // some default source.
    const std::pair<const char*, std::optional<Source>> cases[] = {
        {"REMOTE", Source::remote},       {"EMBEDDED", Source::embedded}, {"INTEGRATOR", Source::integrator},
        {"remote", std::nullopt},         {"Remote", std::nullopt},       {" REMOTE", std::nullopt},
        {"REMOTE ", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(keySourceFromRawValue(text), expected) << text;
    // The round trip catches a source whose written name and parsed name have drifted apart.
    for (const auto source : {Source::remote, Source::embedded, Source::integrator}) {
        EXPECT_EQ(keySourceFromRawValue(rawValue(source)), source);
    }
}

TEST(KestrovanConfig, DefaultsAreThoseOfThePublicScreen) {
    const KestrovanConfig c = KestrovanConfig::defaults("https://base", "sub");
    EXPECT_EQ(c.baseURL(), "https://base");
    EXPECT_EQ(c.subjectId(), "sub");
    EXPECT_TRUE(c.encryptedResultOnly());
    EXPECT_TRUE(c.returnImagesOnly());
    // ASSERT ends the test here if the value is absent; with EXPECT the next line would go on to
    // dereference an empty optional.
    ASSERT_TRUE(c.security().has_value());
    const SecurityConfig& s = *c.security();
    EXPECT_TRUE(s.responseEncryption);
    EXPECT_EQ(s.mode, "ASYMMETRIC");
    EXPECT_TRUE(s.hybridEncryption);
    EXPECT_EQ(s.publicKeySource, SecurityConfig::KeySource::remote);
    // The default source is remote, yet no address is set with it, so code that fetches the key
    // has to cope with an absent publicKeyUrl.
    EXPECT_FALSE(s.publicKeyUrl.has_value());
    EXPECT_FALSE(s.integratorPublicKeyB64.has_value());
    EXPECT_TRUE(s.cachePublicKey);
    EXPECT_EQ(s.cacheDurationMinutes, 30);
    EXPECT_FALSE(s.sessionKeys);
    EXPECT_EQ(c.livenessMode(), LivenessMode::active);
    EXPECT_EQ(c.actionCount(), 3);
    EXPECT_TRUE(c.activeIllumination());
    EXPECT_EQ(c.maxFrames(), 8);
    EXPECT_TRUE(c.submitToServer());
    // With the consent screen off, the default configuration shows no consent notice even though
    // its privacy link is set.
    EXPECT_FALSE(c.showConsentScreen());
    EXPECT_FALSE(c.requireLocation());
    EXPECT_FALSE(c.termsURL().has_value());
    EXPECT_FALSE(c.helpURL().has_value());
    EXPECT_FALSE(c.forceVisionEngine());
    EXPECT_FALSE(c.requireDepth());
    EXPECT_FALSE(c.debugPose());
    EXPECT_TRUE(c.diagnostics());
    // Packing the three values into a tuple compares a whole spec at once. The quality is compared
    // exactly, so keeping it as a float would break the match: 0.85 has no exact binary form and
    // changes when narrowed.
    const auto spec = [](const FrameSpec& f) { return std::tuple(f.width(), f.height(), f.quality()); };
    EXPECT_EQ(spec(c.selfieSpec()), std::tuple(540, 720, 0.85));
    EXPECT_EQ(spec(c.actionSpec()), std::tuple(480, 640, 0.7));
    ASSERT_TRUE(c.echoFrameSpec().has_value());
    // The echo spec is optional, and this default has one; the constructor test above passes
    // nullopt for it.
    EXPECT_EQ(spec(*c.echoFrameSpec()), std::tuple(360, 480, 0.6));
    EXPECT_TRUE(c.showBranding());
    EXPECT_EQ(c.brandColor(), Color::srgb(0.098, 0.635, 0.161));
    EXPECT_EQ(c.pageColor(), Color::white());
    EXPECT_EQ(c.cardColor(), Color::srgb(0.969, 0.969, 0.969));
    EXPECT_EQ(c.stageColor(), Color::srgb(0.945, 1, 0.945));
    EXPECT_EQ(c.successColor(), Color::srgb(0.153, 0.784, 0.267));
    EXPECT_EQ(c.errorColor(), Color::srgb(0.937, 0.267, 0.267));
    EXPECT_EQ(c.titleSize(), 24);
    EXPECT_EQ(c.hintSize(), 18);
}

}  // namespace
}  // namespace kestrovan
