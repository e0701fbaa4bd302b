/*
 * Checks how an action's name is mapped to its text keys and direction, and how those keys become
 * displayed texts. The key functions need nothing but the name. The text functions also depend on
 * the strings last passed to configureLocalization, so that call has to come first.
 */
#include "KestrovanLive/session/ActionTexts.h"

#include "KestrovanLive/shared/Localization.h"
#include "tests/session/TestConfig.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace kestrovan {
namespace {

TEST(ActionTexts, KeysAndDirections) {
    struct Case {
        const char* action;
        const char* title;
        const char* hint;
        // Empty for actions without a direction, and for unknown names. Names are matched by case,
        // so "TURN_LEFT" counts as unknown and gets the act_follow key for title and hint alike.
        std::optional<std::string> dir;
    };
    const Case cases[] = {
        {"turn_left", "act_turn_left", "hint_turn_left", "left"},
        {"turn_right", "act_turn_right", "hint_turn_right", "right"},
        {"look_up", "act_look_up", "hint_look_up", "up"},
        {"look_down", "act_look_down", "hint_look_down", "down"},
        {"blink", "act_blink", "hint_blink", std::nullopt},
        {"smile", "act_smile", "hint_smile", std::nullopt},
        {"wave", "act_follow", "act_follow", std::nullopt},
        {"", "act_follow", "act_follow", std::nullopt},
        {"TURN_LEFT", "act_follow", "act_follow", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(actionTitleKey(c.action), c.title) << c.action;
        EXPECT_EQ(actionHintKey(c.action), c.hint) << c.action;
        EXPECT_EQ(actionDir(c.action), c.dir) << c.action;
    }
}

TEST(ActionTexts, TextsComeFromTheLookup) {
    KestrovanConfig config = testing::testConfig();
    config.setStrings({{"act_blink", "Blink now"},
                       {"hint_blink", "Close both eyes"},
                       {"act_follow", "Follow me"},
                       {"try_again_with", "Again: {0} ({0})"}});
    configureLocalization(config);
    EXPECT_EQ(actionTitle("blink"), "Blink now");
    EXPECT_EQ(actionHint("blink"), "Close both eyes");
    EXPECT_EQ(actionTitle("wave"), "Follow me");
    EXPECT_EQ(actionHint("wave"), "Follow me");
    // The hint replaces both occurrences of {0} in the retry text.
    EXPECT_EQ(actionRetryHint("blink"), "Again: Close both eyes (Close both eyes)");

    config.setStrings({{"try_again_with", "No placeholder"}});
    configureLocalization(config);
    // Without a placeholder the retry text stands alone and the hint is left out.
    EXPECT_EQ(actionRetryHint("blink"), "No placeholder");
    EXPECT_NE(actionTitle("turn_left"), "act_turn_left");  // the built-in English text

    // The strings outlive this test's config object, so the plain test configuration is put back
    // for tests that run later.
    configureLocalization(testing::testConfig());
}

}  // namespace
}  // namespace kestrovan
