// Host dictionaries through Qt variants, the application state and the view controller's
// statics.

#include "KestrovanLive/screens/qt/ApplicationStateRelay.h"
#include "KestrovanLive/screens/qt/KestrovanConfiguration.h"
#include "KestrovanLive/screens/qt/KestrovanLivenessViewController.h"
#include "KestrovanLive/screens/qt/VariantValue.h"

#include <QJSEngine>
#include <QJSValue>

#include <gtest/gtest.h>

#include <vector>

namespace kestrovan {
namespace {

// JavaScript has one number type, so 2 must arrive as an integer for settings that count things,
// while 2.5 stays a float and null stays null.
TEST(VariantValue, JavaScriptNumbersWithWholeValuesAreIntegers) {
    // A QML host's dictionary: every number is a double.
    QJSEngine engine;
    // The parentheses make the engine read the braces as an object literal; without them they
    // would open a block.
    const QVariantMap fromQml =
        engine.evaluate(R"(({ actionCount: 2, maxFrames: 2.5, submitToServer: false, strings: { cancel: "Stop", n: 3 },
                             privacyPolicyUrl: null }))")
            .toVariant()
            .toMap();
    const Value value = valueFromMap(fromQml);
    EXPECT_TRUE(value["actionCount"].is_number_integer());
    EXPECT_TRUE(value["maxFrames"].is_number_float());
    EXPECT_TRUE(value["privacyPolicyUrl"].is_null());
    const KestrovanConfig config = KestrovanLivenessViewController::config(fromQml);
    EXPECT_EQ(config.actionCount(), 2);
    EXPECT_FALSE(config.submitToServer());
    // The entry n holds a number, not text, and is dropped without harming its neighbour.
    EXPECT_EQ(config.strings(), (std::map<std::string, std::string>{{"cancel", "Stop"}}));
    EXPECT_EQ(config.privacyPolicyURL(), std::nullopt);
}

TEST(VariantValue, ResultDictionaryAsAMap) {
    const KestrovanResult result("captured", false, std::nullopt, "selfie", {"a", "b"}, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, "subject", std::nullopt);
    const QVariantMap dict = KestrovanLivenessViewController::resultDict(result);
    EXPECT_EQ(dict.value("outcome").toString(), "captured");
    // The type is checked because a missing key would also convert to false.
    EXPECT_EQ(dict.value("is_live").metaType().id(), QMetaType::Bool);
    EXPECT_EQ(dict.value("liveliness_images").toStringList(), (QStringList{"a", "b"}));
    EXPECT_EQ(dict.value("selfie_image").toString(), "selfie");
    // Values the result lacks are left out of the map altogether, so a host can test for the key.
    EXPECT_FALSE(dict.contains("score"));
    EXPECT_FALSE(dict.contains("error_code"));
}

TEST(KestrovanConfiguration, ReadsTheDictionaryThroughTheBridge) {
    KestrovanConfiguration configuration;
    EXPECT_EQ(configuration.config().actionCount(), 3);  // an empty dictionary's record
    configuration.setDictionary({{"baseUrl", "https://svc"}, {"showConsentScreen", true}, {"brandColor", "#1A2B3C"}});
    EXPECT_EQ(configuration.baseUrl(), "https://svc");
    EXPECT_TRUE(configuration.config().showConsentScreen());
    // The first two hex digits, 1A, are 26, so red is 26 / 255, about 0.102.
    EXPECT_NEAR(configuration.config().brandColor().red, 26.0 / 255, 1e-9);
}

// An inactive application still counts as foreground; only hidden and suspended ones are in the
// background.
TEST(ApplicationStateRelay, ForegroundAndBackground) {
    EXPECT_EQ(hostAppStateOf(Qt::ApplicationActive), HostAppState::foreground);
    EXPECT_EQ(hostAppStateOf(Qt::ApplicationInactive), HostAppState::foreground);
    EXPECT_EQ(hostAppStateOf(Qt::ApplicationHidden), HostAppState::background);
    EXPECT_EQ(hostAppStateOf(Qt::ApplicationSuspended), HostAppState::background);

    // Declared before the relay, whose callback holds a reference to it, so that it outlives the
    // relay.
    std::vector<HostAppState> told;
    ApplicationStateRelay relay([&](HostAppState state) { told.push_back(state); });
    // Puts the relay in a known foreground state. Whether this call reports anything depends on
    // the state before it, hence the clearing that follows.
    relay.applicationStateChanged(Qt::ApplicationActive);
    told.clear();  // whatever the application's state was before
    relay.applicationStateChanged(Qt::ApplicationHidden);
    relay.applicationStateChanged(Qt::ApplicationSuspended);  // still in the background
    relay.applicationStateChanged(Qt::ApplicationInactive);
    // Three changes give two reports, since hidden to suspended stays in the background and is not
    // told again.
    EXPECT_EQ(told, (std::vector<HostAppState>{HostAppState::background, HostAppState::foreground}));
}

}  // namespace
}  // namespace kestrovan
