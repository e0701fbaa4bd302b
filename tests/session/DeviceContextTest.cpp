/*
 * Checks what a session tells the service about consent and about the device: the scopes and
 * channel of the consent, the location chosen for the session, and the JSON record of device,
 * network, location and timing. Location sources are tried in a fixed order, with the last known
 * fix behind a callback that is called only when the earlier sources are empty. The device entries
 * are built in layers in which later ones overwrite earlier ones. Exact JSON texts are compared,
 * so the order of the keys counts as well.
 */
#include "KestrovanLive/session/ConsentScopes.h"
#include "KestrovanLive/session/DeviceContext.h"

#include "tests/session/TestConfig.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using Scopes = std::vector<std::string>;

// Latitude, longitude and accuracy in metres. The three fixes differ, so a comparison shows which
// source was picked.
const LocationFix sessionFix{48.85, 2.35, 12};
const LocationFix gateFix{45.5, -73.56, 30};
const LocationFix lastFix{51.5, -0.12, 500};

// A required location settles the scope without looking at any fix. In the "session fix" case a
// last known fix exists too, yet its callback must stay uncalled.
TEST(ConsentScopes, LocationScopeAndItsOrderOfTests) {
    struct Case {
        const char* what;
        bool requireLocation;
        std::optional<LocationFix> geoFix;
        std::optional<LocationFix> requiredGeo;
        std::optional<LocationFix> lastKnown;
        bool asksLastKnown;
        Scopes expected;
    };
    const Case cases[] = {
        {"nothing known", false, std::nullopt, std::nullopt, std::nullopt, true, {"device_signals"}},
        {"location required", true, std::nullopt, std::nullopt, std::nullopt, false,
         {"device_signals", "precise_location"}},
        {"session fix", false, sessionFix, std::nullopt, lastFix, false, {"device_signals", "precise_location"}},
        {"gate fix", false, std::nullopt, gateFix, std::nullopt, false, {"device_signals", "precise_location"}},
        {"last known fix", false, std::nullopt, std::nullopt, lastFix, true, {"device_signals", "precise_location"}},
    };
    for (const auto& c : cases) {
        // Counts the calls of the callback, because the scopes alone can't show whether it was
        // asked without need.
        int asked = 0;
        SessionLocations locations{c.geoFix, c.requiredGeo, [&] {
                                       ++asked;
                                       return c.lastKnown;
                                   }};
        EXPECT_EQ(consentScopes(c.requireLocation, locations), c.expected) << c.what;
        EXPECT_EQ(asked, c.asksLastKnown ? 1 : 0) << c.what;
    }
    // Default locations hold no fixes, and the missing last known one must be tolerated.
    EXPECT_EQ(consentScopes(false, SessionLocations{}), Scopes{"device_signals"});
}

TEST(SessionLocation, FirstKnownWins) {
    EXPECT_EQ(sessionLocation({sessionFix, gateFix, [] { return std::optional(lastFix); }}), sessionFix);
    EXPECT_EQ(sessionLocation({std::nullopt, gateFix, [] { return std::optional(lastFix); }}), gateFix);
    EXPECT_EQ(sessionLocation({std::nullopt, std::nullopt, [] { return std::optional(lastFix); }}), lastFix);
    EXPECT_EQ(sessionLocation({}), std::nullopt);
}

// The flag alone isn't enough: switched on with neither a partner name nor a privacy policy URL,
// the channel is still that of the host app.
TEST(ConsentChannel, NoticeOnlyWhenTheLibraryShowsIt) {
    KestrovanConfig config = testing::testConfig();
    config.setShowConsentScreen(true);
    config.setPartnerName("Partner");
    EXPECT_EQ(consentChannel(config), "ios_sdk_notice");
    config.setShowConsentScreen(false);
    EXPECT_EQ(consentChannel(config), "ios_host_app");
    config.setShowConsentScreen(true);
    config.setPartnerName(std::nullopt);
    config.setPrivacyPolicyURL(std::nullopt);
    EXPECT_EQ(consentChannel(config), "ios_host_app");
}

DeviceFacts facts() {
    DeviceFacts f;
    f.osName = "Debian GNU/Linux";
    f.osVersion = "12";
    f.kernelRelease = "6.1.0";
    f.machine = "x86_64";
    f.model = "ThinkPad";
    f.manufacturer = "LENOVO";
    return f;
}

// The model from deviceInfo replaces the one from the facts but keeps its place in the text, while
// the new num_cameras goes to the end. kernelRelease and machine are filled in facts() yet don't
// appear in the device entries. Without a location the record has no such key, whereas network and
// timing are there as empty objects.
TEST(DeviceContext, RecordWithoutLocation) {
    DeviceContextInputs inputs;
    inputs.facts = facts();
    inputs.deviceInfo = {{"num_cameras", 1}, {"model", "from info"}};
    const DeviceContext context = buildDeviceContext(inputs);

    EXPECT_EQ(toJson(context.device),
              R"({"platform":"linux","os":"Debian GNU/Linux","os_version":"12","model":"from info",)"
              R"("manufacturer":"LENOVO","num_cameras":1})");
    EXPECT_EQ(toJson(context.record), R"({"device":)" + toJson(context.device) + R"(,"network":{},"timing":{}})");
    EXPECT_EQ(context.network, Value::object());
    EXPECT_FALSE(context.location);
}

// rooted goes from false to true because deviceInfo is merged last, and os shows that tamperChecks
// can overwrite even a fixed entry.
TEST(DeviceContext, MergesTamperChecksThenDeviceInfo) {
    DeviceContextInputs inputs;
    inputs.facts = facts();
    inputs.tamperChecks = {{"rooted", false}, {"os", "tampered"}};
    inputs.deviceInfo = {{"rooted", true}};
    const DeviceContext context = buildDeviceContext(inputs);
    EXPECT_EQ(context.device["os"], "tampered");
    EXPECT_EQ(context.device["rooted"], true);

    // Values that aren't objects have no keys to merge, so both are passed over and just the fixed
    // entries remain.
    inputs.tamperChecks = "not an object";
    inputs.deviceInfo = Value::array({1});
    EXPECT_EQ(buildDeviceContext(inputs).device, deviceFixedEntries(facts()));
}

TEST(DeviceContext, NetworkAndLocation) {
    DeviceContextInputs inputs;
    inputs.facts = facts();
    inputs.network = {{"online", true}, {"connection_type", "wifi"}};
    inputs.location = gateFix;
    const DeviceContext context = buildDeviceContext(inputs);
    EXPECT_EQ(context.record["network"], inputs.network);
    EXPECT_EQ(context.network, inputs.network);
    ASSERT_TRUE(context.location);
    // The accuracy was given as the integer 30 but is held as a floating-point number, hence 30.0
    // in the text.
    EXPECT_EQ(toJson(*context.location), R"({"lat":45.5,"lng":-73.56,"accuracy_m":30.0})");
    EXPECT_EQ(context.record["location"], *context.location);
    EXPECT_EQ(toJson(context.record["timing"]), "{}");

    // A null network becomes an empty object, so readers of the record find an object in either
    // case.
    inputs.network = nullptr;
    EXPECT_EQ(buildDeviceContext(inputs).network, Value::object());
}

}  // namespace
}  // namespace kestrovan
