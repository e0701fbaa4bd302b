/*
 * Exercises the lookup of user-visible text and the order in which its sources are asked:
 * overrides from the configuration, then the host's table, then the built-in text, and finally the
 * key itself. A configured language first looks for a matching folder in the main bundle; if one
 * is found, its table stands in for that of the main bundle. Tests fill an in-memory bundle, call
 * configureLocalization and then read with localized, so the bundle has to be installed before the
 * configuration is applied. Both are process-wide, which is why the fixture resets them.
 */
#include "KestrovanLive/shared/Localization.h"

#include "KestrovanLive/platform/host/MemoryBundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace kestrovan {
namespace {

using Requests = std::vector<std::pair<std::string, std::string>>;

// A nullopt language means that none was requested, so the main bundle's preferred localizations
// decide instead.
KestrovanConfig configWith(std::optional<std::string> language, std::map<std::string, std::string> strings = {}) {
    KestrovanConfig config = KestrovanConfig::defaults("", "");
    config.setLanguage(std::move(language));
    config.setStrings(std::move(strings));
    return config;
}

// Each test installs its own main bundle and leaves an empty one behind.
class Localization : public ::testing::Test {
protected:
    // Installs the bundle without configuring anything, so the folder requests a test reads
    // afterwards come from its own configuration call.
    void SetUp() override { HostBundle::setMain(main); }
    void TearDown() override {
        // Cleared before configuring, so that the neutral configuration is resolved against an
        // empty bundle and not against this test's entries.
        HostBundle::setMain(nullptr);
        configureLocalization(configWith(std::nullopt));
    }

    // The fixture holds on to the bundle after handing it over, which lets a test add entries and
    // inspect the recorded requests.
    std::shared_ptr<MemoryBundle> main = std::make_shared<MemoryBundle>("com.example.host");
};

TEST(LocalizationDeathTest, BeforeAnyConfigurationUsesTheMainBundleThenEnglish) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, so nothing is configured yet
    // The block runs in a child process, where a failed expectation would not reach this one. The
    // outcome is therefore folded into the exit code, 0 meaning that all three lookups were right.
    EXPECT_EXIT(
        {
            auto main = std::make_shared<MemoryBundle>();
            main->setPreferredLocalizations({"fr"});
            main->setString("KestrovanLive", "kv_hold_still", "Host hold");
            HostBundle::setMain(main);
            const bool ok = localized("hold_still") == "Host hold" && localized("help") == "Get help" &&
                            localized("no_such_key") == "no_such_key";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LanguageCandidates, FromTagOrPreferredLocalizations) {
    struct Case {
        std::optional<std::string> language;
        std::vector<std::string> preferred;
        std::vector<std::string> expected;
    };
    // A tag that is not blank wins over the preferred list. It is trimmed, lower-cased and has "_"
    // turned into "-", then is followed by the part before its first hyphen: "zh_Hant_TW" gives
    // "zh-hant-tw" and "zh", with no "zh-hant" between. Duplicates are dropped, so "fr" after
    // "fr-CA" adds nothing. A preferred " FR_ca" is just lower-cased and, having no hyphen, yields
    // no base entry.
    const Case cases[] = {
        {"fr_CA", {"en"}, {"fr-ca", "fr"}},
        {"  FR-ca  ", {}, {"fr-ca", "fr"}},
        {"fr", {"en"}, {"fr"}},
        {"zh_Hant_TW", {}, {"zh-hant-tw", "zh"}},
        {"  ", {"en-GB", "en"}, {"en-gb", "en"}},
        {std::nullopt, {"en-GB", "en"}, {"en-gb", "en"}},
        {"", {"fr-CA", "en-US", "fr"}, {"fr-ca", "fr", "en-us", "en"}},
        {std::nullopt, {" FR_ca"}, {" fr_ca"}},  // preferred entries are neither trimmed nor rewritten
        {std::nullopt, {}, {}},
        {"-CA", {}, {"-ca", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(languageCandidates(c.language, c.preferred), c.expected) << c.language.value_or("<absent>");
    }
}

TEST_F(Localization, RegionTagLooksForItsFolderThenTheBaseFolder) {
    main->localization("fr").setString("KestrovanLive", "kv_hold_still", "Ne bougez plus");
    configureLocalization(configWith("fr_CA"));
    // Folder names keep the case of the tag, "fr-CA" and not the lower-case candidate "fr-ca",
    // with just the underscore replaced. The region comes before the base language.
    EXPECT_EQ(main->resourceRequests(), (Requests{{"fr-CA", "lproj"}, {"fr", "lproj"}}));
    EXPECT_EQ(localized("hold_still"), "Ne bougez plus");
    EXPECT_EQ(localized("back"), "Retour");  // built-in French through the candidate "fr"
}

TEST_F(Localization, RegionFolderIsUsedWhenPresent) {
    main->localization("fr-CA").setString("KestrovanLive", "kv_back", "Revenir");
    main->localization("fr").setString("KestrovanLive", "kv_back", "Retourner");
    configureLocalization(configWith("fr-CA"));
    // The search ends at the first folder found, so "fr" is not requested here.
    EXPECT_EQ(main->resourceRequests(), (Requests{{"fr-CA", "lproj"}}));
    EXPECT_EQ(localized("back"), "Revenir");
}

TEST_F(Localization, BlankLanguageUsesPreferredLocalizationsAndNoFolder) {
    main->setPreferredLocalizations({"fr-FR", "en"});
    configureLocalization(configWith("  "));
    // Preferred localizations choose the built-in language but do not trigger a folder search;
    // that belongs to an explicitly configured language.
    EXPECT_TRUE(main->resourceRequests().empty());
    EXPECT_EQ(localized("cancel"), "Annuler");
}

TEST_F(Localization, UnknownLanguageFallsBackToEnglish) {
    configureLocalization(configWith("de"));
    EXPECT_EQ(main->resourceRequests(), (Requests{{"de", "lproj"}}));
    EXPECT_EQ(localized("cancel"), "Cancel");
}

TEST_F(Localization, OverrideWinsForItsKeyOnly) {
    main->setString("KestrovanLive", "kv_position_title", "Host title");
    main->setString("KestrovanLive", "kv_hold_still", "Host hold");
    // Override keys are written without the "kv_" prefix that the host's table entries need.
    configureLocalization(configWith("fr", {{"position_title", "Mine"}, {"back", ""}, {"custom", "Custom"}}));
    EXPECT_EQ(localized("position_title"), "Mine");
    EXPECT_EQ(localized("back"), "");  // an empty override is still an override
    EXPECT_EQ(localized("custom"), "Custom");
    // The bundle has no fr folder, so its main table is still asked, and it comes before the
    // built-in French.
    EXPECT_EQ(localized("hold_still"), "Host hold");
    EXPECT_EQ(localized("cancel"), "Annuler");
}

TEST_F(Localization, HostEntryReplacesTheBuiltInTextInEveryLanguage) {
    main->setString("KestrovanLive", "kv_position_title", "Host title");
    const std::optional<std::string> languages[] = {"fr", "en", "de", std::nullopt};
    // None of these languages has a folder in the bundle, so the same main table answers
    // throughout.
    for (const auto& language : languages) {
        configureLocalization(configWith(language));
        EXPECT_EQ(localized("position_title"), "Host title") << language.value_or("<absent>");
    }
}

TEST_F(Localization, HostEntriesCountOnlyWithPrefixInTheirTable) {
    // Two of these entries must be ignored, one for its missing prefix and one for sitting in
    // another table. The third is valid although its text is empty.
    main->setString("KestrovanLive", "position_title", "No prefix");
    main->setString("Localizable", "kv_back", "Other table");
    main->setString("KestrovanLive", "kv_help", "");
    configureLocalization(configWith("en"));
    EXPECT_EQ(localized("position_title"), "Position your face");
    EXPECT_EQ(localized("back"), "Back");
    EXPECT_EQ(localized("help"), "");  // the host's empty text is an answer
}

TEST_F(Localization, FolderOfTheLanguageReplacesTheMainBundleTable) {
    main->setString("KestrovanLive", "kv_back", "Main bundle");
    main->localization("fr").setString("KestrovanLive", "kv_help", "Aide");
    configureLocalization(configWith("fr"));
    EXPECT_EQ(localized("help"), "Aide");
    EXPECT_EQ(localized("back"), "Retour");  // the main bundle is not asked once a folder is chosen
}

TEST_F(Localization, UnknownKeyComesBackUnchanged) {
    configureLocalization(configWith("fr"));
    EXPECT_EQ(localized("no_such_key"), "no_such_key");
    // An empty key is treated like an unknown one and comes back as it was given.
    EXPECT_EQ(localized(""), "");
}

TEST_F(Localization, LaterConfigurationReplacesOverridesEntirely) {
    configureLocalization(configWith(std::nullopt, {{"back", "B1"}, {"cancel", "C1"}}));
    EXPECT_EQ(localized("back"), "B1");
    configureLocalization(configWith(std::nullopt, {{"cancel", "C2"}}));
    // The second configuration does not mention "back", and the earlier override must not survive
    // it, so the built-in text returns.
    EXPECT_EQ(localized("back"), "Back");
    EXPECT_EQ(localized("cancel"), "C2");
}

TEST_F(Localization, LookupsRaceWithConfigurationSafely) {
    std::atomic<bool> stop = false;
    std::atomic<int> odd = 0;
    std::thread reader([&] {
        while (!stop) {
            const std::string text = localized("back");
            // These are the three texts the loop below can produce: English, French and the
            // override. Anything else would mean the reader saw a half-replaced configuration.
            if (text != "Back" && text != "Retour" && text != "X") ++odd;
        }
    });
    for (int i = 0; i < 300; ++i) {
        // Language changes with i % 2 and the override is present when i % 3 is 0, so six rounds
        // cover the combinations: round 0 is English with "X", round 1 plain French, round 3
        // French with "X".
        configureLocalization(configWith(i % 2 ? "fr" : "en", i % 3 ? std::map<std::string, std::string>{}
                                                                    : std::map<std::string, std::string>{{"back", "X"}}));
    }
    stop = true;
    // The reader uses locals of this function by reference, so it has to finish before they go
    // away; destroying a thread that was not joined would also end the process.
    reader.join();
    EXPECT_EQ(odd, 0);
}

}  // namespace
}  // namespace kestrovan
