/*
 * Covers the in-memory bundle that other tests use in place of a real host, the empty main bundle
 * that stands in when the host has set none, and the rule for acceptable resource names. A
 * localization folder is reached in two steps, first asking for its path and then opening a bundle
 * at that path.
 */
#include "KestrovanLive/platform/host/MemoryBundle.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

TEST(HostBundle, MainBundleIsEmptyUntilTheHostSetsOne) {
    // Starts from a known state, since the main bundle is shared by the whole process. Passing
    // null restores the empty bundle; main() itself does not return null.
    HostBundle::setMain(nullptr);
    const auto empty = HostBundle::main();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->bundleIdentifier(), "");
    EXPECT_TRUE(empty->preferredLocalizations().empty());
    EXPECT_EQ(empty->infoValue("NSLocationWhenInUseUsageDescription"), std::nullopt);
    EXPECT_EQ(empty->pathForResource("en", "lproj"), std::nullopt);
    EXPECT_EQ(empty->localizedString("kv_back", "KestrovanLive", "\x01"), "\x01");
    EXPECT_EQ(empty->imageNamed("logo"), std::nullopt);

    auto host = std::make_shared<MemoryBundle>("com.example.host");
    HostBundle::setMain(host);
    EXPECT_EQ(HostBundle::main()->bundleIdentifier(), "com.example.host");
    HostBundle::setMain(nullptr);
    EXPECT_EQ(HostBundle::main()->bundleIdentifier(), "");
}

TEST(MemoryBundle, LocalizationFoldersOpenThroughTheirPaths) {
    MemoryBundle bundle("host");
    bundle.localization("fr").setString("KestrovanLive", "kv_back", "Retour");
    const auto path = bundle.pathForResource("fr", "lproj");
    ASSERT_TRUE(path.has_value());
    const auto folder = bundle.bundleAt(*path);
    ASSERT_NE(folder, nullptr);
    // The opened folder does not inherit the identifier "host" from its parent.
    EXPECT_EQ(folder->bundleIdentifier(), "");
    EXPECT_EQ(folder->localizedString("kv_back", "KestrovanLive", "\x01"), "Retour");
    EXPECT_EQ(bundle.localizedString("kv_back", "KestrovanLive", "\x01"), "\x01");  // not in the main table
    // As with a bundle on disk, an empty fallback makes a miss return the key.
    EXPECT_EQ(bundle.localizedString("kv_back", "KestrovanLive", ""), "kv_back");
    EXPECT_EQ(bundle.pathForResource("fr", "strings"), std::nullopt);
    EXPECT_EQ(bundle.bundleAt("/memory/de.lproj"), nullptr);
}

TEST(HostBundle, PlainResourceNames) {
    using namespace std::string_view_literals;
    // Dots are fine inside a name, and even "...lproj" passes, because just the exact names "."
    // and ".." are special.
    for (const auto name : {"fr"sv, "fr-CA"sv, "...lproj"sv, "logo.png"sv, " x "sv}) {
        EXPECT_TRUE(isPlainResourceName(name)) << name;
    }
    // Empty names, separators and embedded nulls are refused as well.
    for (const auto name : {""sv, "."sv, ".."sv, "a/b"sv, "/"sv, "../x"sv, "a\0b"sv}) {
        EXPECT_FALSE(isPlainResourceName(name)) << name;
    }
}

}  // namespace
}  // namespace kestrovan
