/*
 * Writes a small tree of string tables and image files to disk and reads it back through
 * DirectoryBundle, checking which file answers a request and which requests get nothing. The
 * fixture fills the tree before a test body runs, and its helper builds a bundle over the app
 * folder with a chosen list of preferred languages. The last test goes one level higher: it
 * installs such a bundle as the main one and reads text through the localization layer, which is
 * process-wide state and is therefore put back in the teardown.
 */
#include "KestrovanLive/platform/host/DirectoryBundle.h"

#include "KestrovanLive/shared/Localization.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kestrovan {
namespace {

namespace fs = std::filesystem;

using TempFolder = testsupport::TempFolder;

class DirectoryBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables overlap on purpose: kv_back is in French and English, kv_cancel in English
        // and the root, kv_only_root in the root alone. The text returned therefore tells which
        // table answered.
        tmp.write("app/fr.lproj/KestrovanLive.strings",
                  "/* French */\n\"kv_back\" = \"Revenir\";\n\"kv_help\" = \"Aide ?\";\n");
        tmp.write("app/en.lproj/KestrovanLive.strings", "\"kv_back\" = \"Go back\";\n\"kv_cancel\" = \"Stop\";\n");
        tmp.write("app/KestrovanLive.strings", "\"kv_cancel\" = \"Root cancel\"; \"kv_only_root\" = \"R\";");
        // The padding alone is as long as the size bound, so the entry in front of it pushes the
        // file over the bound.
        tmp.write("app/huge.lproj/KestrovanLive.strings",
                  "\"kv_back\" = \"Huge\";" + std::string(DirectoryBundle::maxStringsFileSize, ' '));
        tmp.write("app/logo.png", "\x89PNG");
        tmp.write("app/photo.JPG", "\xFF\xD8");
        tmp.write("app/banner.jpeg", "\xFF\xD8");
        // This file lies beside the app folder, not in it. It has to exist, or the "../secret"
        // lookups would find nothing whether or not climbing out is refused.
        tmp.write("secret.png", "\x89PNG");
        // A language folder with no table in it, which pathForResource still has to find.
        fs::create_directories(tmp.path() / "app/fr-CA.lproj");
    }
    // The main bundle is cleared first because configuring consults it: in the other order the new
    // configuration would be set up against this test's folder.
    void TearDown() override {
        HostBundle::setMain(nullptr);
        configureLocalization(KestrovanConfig::defaults("", ""));
    }

    fs::path root() const { return tmp.path() / "app"; }
    static DirectoryBundle::Description description(std::vector<std::string> preferred) {
        return {"com.example.app", {{"NSLocationWhenInUseUsageDescription", "Why"}}, std::move(preferred)};
    }
    DirectoryBundle bundle(std::vector<std::string> preferred = {}) const {
        return DirectoryBundle(root(), description(std::move(preferred)));
    }

    TempFolder tmp;
};

TEST_F(DirectoryBundleTest, DescriptionComesFromTheHost) {
    const DirectoryBundle b = bundle({"fr", "en"});
    EXPECT_EQ(b.bundleIdentifier(), "com.example.app");
    EXPECT_EQ(b.infoValue("NSLocationWhenInUseUsageDescription"), Value("Why"));
    EXPECT_EQ(b.infoValue("Missing"), std::nullopt);
    EXPECT_EQ(b.preferredLocalizations(), (std::vector<std::string>{"fr", "en"}));
    const DirectoryBundle bare(root());
    EXPECT_EQ(bare.bundleIdentifier(), "");
    EXPECT_EQ(bare.infoValue("NSLocationWhenInUseUsageDescription"), std::nullopt);
}

TEST_F(DirectoryBundleTest, FindsResourcesInsideTheFolderOnly) {
    const DirectoryBundle b = bundle();
    EXPECT_EQ(b.pathForResource("fr", "lproj"), root() / "fr.lproj");
    EXPECT_EQ(b.pathForResource("fr-CA", "lproj"), root() / "fr-CA.lproj");
    EXPECT_EQ(b.pathForResource("de", "lproj"), std::nullopt);
    EXPECT_EQ(b.pathForResource("FR", "lproj"), std::nullopt);
    using namespace std::string_view_literals;
    // The sv literals keep their length, so the embedded null in the last name reaches the bundle.
    // As a plain C string it would end at "fr", which names an existing folder.
    for (const std::string_view name : {""sv, "."sv, ".."sv, "../app/fr"sv, "fr/.."sv, "/tmp"sv, "fr\0x"sv}) {
        EXPECT_EQ(b.pathForResource(name, "lproj"), std::nullopt) << name;
    }
    // The extension can carry separators as well: simply appended, this one would climb from
    // fr.lproj to the folder above app.
    EXPECT_EQ(b.pathForResource("fr", "lproj/../../secret"), std::nullopt);
}

TEST_F(DirectoryBundleTest, StringsFollowPreferredFoldersThenTheRootTable) {
    const DirectoryBundle b = bundle({"fr", "en"});
    // "\x01" is the fallback because no table holds it, so a miss cannot be mistaken for an entry.
    EXPECT_EQ(b.localizedString("kv_back", "KestrovanLive", "\x01"), "Revenir");
    // French has no kv_cancel, so the search goes on to English and stops there, before "Root
    // cancel" in the root table.
    EXPECT_EQ(b.localizedString("kv_cancel", "KestrovanLive", "\x01"), "Stop");
    EXPECT_EQ(b.localizedString("kv_only_root", "KestrovanLive", "\x01"), "R");
    EXPECT_EQ(b.localizedString("kv_missing", "KestrovanLive", "\x01"), "\x01");
    // With an empty fallback the key itself comes back.
    EXPECT_EQ(b.localizedString("kv_missing", "KestrovanLive", ""), "kv_missing");
    EXPECT_EQ(b.localizedString("kv_back", "Other", "dflt"), "dflt");
    // Followed as a path, this table name would lead back to the real root table, yet it counts as
    // unknown.
    EXPECT_EQ(b.localizedString("kv_back", "../app/KestrovanLive", "dflt"), "dflt");
    // A file above the size bound reads as an empty table.
    EXPECT_EQ(bundle({"huge"}).localizedString("kv_back", "KestrovanLive", "dflt"), "dflt");
}

TEST_F(DirectoryBundleTest, OpensLocalizationFolders) {
    const DirectoryBundle b = bundle();
    const auto fr = b.bundleAt(root() / "fr.lproj");
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->localizedString("kv_help", "KestrovanLive", "\x01"), "Aide ?");
    // A folder opened as a bundle answers from its own table; the kv_cancel entries of the root
    // and of English do not show through.
    EXPECT_EQ(fr->localizedString("kv_cancel", "KestrovanLive", "\x01"), "\x01");
    EXPECT_EQ(b.bundleAt(root() / "de.lproj"), nullptr);
    // The path exists but is a file, and that gives null just as a missing folder does.
    EXPECT_EQ(b.bundleAt(root() / "logo.png"), nullptr);
}

TEST_F(DirectoryBundleTest, ImagesByNameWithOrWithoutExtension) {
    const DirectoryBundle b = bundle();
    // A bare name is tried with lower-case extensions: "banner" finds banner.jpeg, but "photo"
    // does not find photo.JPG, which has to be asked for in full.
    const std::pair<const char*, std::optional<fs::path>> cases[] = {
        {"logo", root() / "logo.png"},
        {"logo.png", root() / "logo.png"},
        {"banner", root() / "banner.jpeg"},
        {"photo.JPG", root() / "photo.JPG"},
        {"photo", std::nullopt},
        {"missing", std::nullopt},
        {"", std::nullopt},
        {"../secret", std::nullopt},
        {"../secret.png", std::nullopt},
        {"fr.lproj", std::nullopt},
    };
    for (const auto& [name, file] : cases) {
        const auto image = b.imageNamed(name);
        // A missing image becomes nullopt, so hits and misses go through one comparison.
        EXPECT_EQ(image ? std::optional(image->file) : std::nullopt, file) << name;
        if (image) {
            // The image keeps the name it was asked for, so "logo" stays "logo" although the file
            // is logo.png.
            EXPECT_EQ(image->name, name);
        }
    }
}

TEST_F(DirectoryBundleTest, DrivesTheTextLookup) {
    HostBundle::setMain(std::make_shared<DirectoryBundle>(root(), description({"en"})));
    KestrovanConfig config = KestrovanConfig::defaults("", "");
    config.setLanguage("fr_BE");  // no fr-BE folder: the fr folder answers
    configureLocalization(config);
    EXPECT_EQ(localized("back"), "Revenir");
    // The fr folder lacks kv_cancel, so the built-in French answers; neither "Stop" nor "Root
    // cancel" is considered once a folder is chosen.
    EXPECT_EQ(localized("cancel"), "Annuler");

    config.setLanguage(std::nullopt);  // the main bundle's preferred folder, then its root table
    configureLocalization(config);
    EXPECT_EQ(localized("back"), "Go back");
    EXPECT_EQ(localized("cancel"), "Stop");
    // No table on disk has kv_hold_still, which leaves the built-in English text.
    EXPECT_EQ(localized("hold_still"), "Hold still");
}

}  // namespace
}  // namespace kestrovan
