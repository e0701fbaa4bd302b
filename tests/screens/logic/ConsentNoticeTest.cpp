/*
 * Checks the consent sentence: which wording is chosen, how the partner name is cleaned, and how
 * it is put into the text. The wording comes from the localization set by configureLocalization,
 * which outlives a single call, while the name comes from the config handed to consentNoticeText.
 * A changed language or string table therefore needs configureLocalization again before the text
 * is read.
 */
#include "KestrovanLive/screens/logic/ConsentNotice.h"

#include "KestrovanLive/shared/Localization.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrovan {
namespace {

class ConsentNoticeTest : public ::testing::Test {
protected:
    // Puts the default localization back after each test, since the language and strings set here
    // would otherwise leak into later tests.
    ~ConsentNoticeTest() override { configureLocalization(KestrovanConfig::defaults("", "")); }
};

TEST_F(ConsentNoticeTest, TheNamedOrTheGenericNotice) {
    struct Case {
        std::optional<std::string> partner;
        std::string text;
    };
    // A name that is blank after trimming gives the same generic sentence as no name at all.
    const Case cases[] = {
        {"  ACME Bank\t", "By continuing, you agree to ACME Bank using your selfie and device information to verify your "
                          "identity."},
        // No-break spaces are white space too; line breaks stay.
        {"\xC2\xA0" "ACME\n", "By continuing, you agree to ACME\n using your selfie and device information to verify your "
                              "identity."},
        {"   ", "By continuing, you agree to your selfie and device information being used to verify your identity."},
        {std::nullopt,
         "By continuing, you agree to your selfie and device information being used to verify your identity."},
    };
    auto config = KestrovanConfig::defaults("", "");
    config.setLanguage("en");
    configureLocalization(config);
    for (const Case& c : cases) {
        // The name changes without configuring the localization again, so the notice must read it
        // from the config it is given.
        config.setPartnerName(c.partner);
        EXPECT_EQ(consentNoticeText(config), c.text) << (c.partner ? *c.partner : "(none)");
    }
}

TEST_F(ConsentNoticeTest, EveryPlaceholderTakesTheNameLiterally) {
    auto config = KestrovanConfig::defaults("", "");
    // A placeholder may occur more than once, and {1}, which has no value, stays as written.
    config.setStrings({{"consent_notice", "{0} and {0}, {1}"}});
    configureLocalization(config);
    config.setPartnerName(" {0}x ");  // a name holding the placeholder is not expanded again
    EXPECT_EQ(consentNoticeText(config), "{0}x and {0}x, {1}");

    config.setLanguage("fr");
    // The empty table drops the custom notice, so the built-in French sentence shows.
    config.setStrings({});
    configureLocalization(config);
    config.setPartnerName("ACME");
    EXPECT_EQ(consentNoticeText(config),
              "En continuant, vous acceptez que ACME utilise votre selfie et les informations de votre appareil pour "
              "vérifier votre identité.");
}

}  // namespace
}  // namespace kestrovan
