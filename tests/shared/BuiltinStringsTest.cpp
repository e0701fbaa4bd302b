/*
 * Checks the built-in English and French text tables from several sides: the set of keys, the form
 * of each text, a sample of exact wordings and the lookups that must find nothing. The first two
 * tests walk the tables returned by builtinStrings, while the last two go through builtinText. The
 * key list below is the reference for both languages, so adding or removing a key means changing
 * the list, its expected count and both tables together.
 */
#include "KestrovanLive/shared/BuiltinStrings.h"

#include "KestrovanLive/shared/UnicodeText.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestrovan {
namespace {

// The text keys the screens and the session use.
const std::set<std::string_view> kKeys = {
    "help", "continue", "cancel", "back", "try_again", "open_settings", "intro_title", "intro_subtitle",
    "tip_light", "tip_frame", "tip_guide", "tip_no_cover", "consent_notice", "consent_notice_generic",
    "privacy_policy", "guide_a11y", "loc_checking_a11y", "loc_checking", "loc_checking_body",
    "loc_allow_title", "loc_allow_body", "loc_allow_button", "loc_off_title", "loc_off_body",
    "loc_off_body_ios", "loc_open_settings", "loc_fail_title", "loc_fail_body", "light_dark", "light_dim_face",
    "light_backlit", "light_glare", "light_overexposed", "light_dark_hint", "light_dim_face_hint",
    "light_backlit_hint", "light_glare_hint", "light_overexposed_hint", "adjust_lighting", "position_title",
    "position_hint", "position_hint_rear", "hold_still", "checking_light", "timed_out", "timed_out_hint",
    "something_wrong", "please_try_again", "camera_needed", "camera_needed_hint", "remove_mask",
    "remove_mask_hint", "remove_glasses", "remove_glasses_hint", "look_at_camera", "camera_getting_ready",
    "no_face_hint", "one_face", "one_face_hint", "move_closer", "move_closer_hint", "move_back",
    "move_back_hint", "center_face", "center_face_hint", "face_forward", "face_forward_hint", "keep_looking",
    "keep_in_oval", "keep_in_view", "keep_phone_steady", "hold_phone_still", "move_head_not_phone",
    "get_ready", "try_again_with", "face_left_oval", "starting_over", "start_over", "try_something_else",
    "restarting_security", "verification_failed", "too_much_movement", "verifying", "captured", "verified",
    "not_verified", "echo_hint", "pad_failed", "depth_failed", "act_turn_left", "act_turn_right",
    "act_look_up", "act_look_down", "act_blink", "act_smile", "act_follow", "hint_turn_left",
    "hint_turn_right", "hint_look_up", "hint_look_down", "hint_blink", "hint_smile", "use_rear_camera",
    "use_front_camera", "switch_rear_a11y", "switch_front_a11y",
};

TEST(BuiltinStrings, BothTablesHoldExactlyTheKnownKeys) {
    // Counts distinct keys, since the set drops repeats: raising the number to 107 for a new entry
    // that copies an old key would still leave 106 and fail.
    ASSERT_EQ(kKeys.size(), 106u);
    const auto& tables = builtinStrings();
    ASSERT_EQ(tables.size(), 2u);
    for (const char* code : {"en", "fr"}) {
        const auto table = tables.find(code);
        // Ends the test before the loop below would dereference the end iterator of a missing
        // table.
        ASSERT_NE(table, tables.end()) << code;
        std::set<std::string_view> keys;
        for (const auto& [key, text] : table->second) keys.insert(key);
        // Comparing whole sets fails both for a key a table lacks and for one it has in excess.
        EXPECT_EQ(keys, kKeys) << code;
    }
}

TEST(BuiltinStrings, TextsAreWellFormedAndPlaceholdersOnlyWhereCallersFillThem) {
    const std::set<std::string_view> withPlaceholder = {"consent_notice", "try_again_with"};
    for (const auto& [code, table] : builtinStrings()) {
        for (const auto& [key, text] : table) {
            EXPECT_FALSE(text.empty()) << code << " " << key;
            EXPECT_EQ(trimWhiteSpace(text), text) << code << " " << key;
            // Advances by the decoded length of each character, so the header has no step.
            // Validity is checked before the advance, so a malformed sequence ends the test
            // instead of supplying the next position. A check mark, for example, takes three bytes
            // and moves pos by 3.
            for (std::size_t pos = 0; pos < text.size();) {
                const Utf8Step step = decodeUtf8(text, pos);
                ASSERT_TRUE(step.valid) << code << " " << key;
                pos += step.length;
            }
            // Both sides must agree, so the check fails when consent_notice lacks its {0} as well
            // as when another text, such as consent_notice_generic, contains one.
            EXPECT_EQ(text.find("{0}") != std::string_view::npos, withPlaceholder.count(key) == 1)
                << code << " " << key;
        }
    }
}

TEST(BuiltinStrings, ExactTexts) {
    struct Case {
        const char* code;
        const char* key;
        const char* text;
    };
    // Written with escapes, independently of how the tables spell their characters.
    const Case cases[] = {
        {"en", "captured", "Captured \u2713"},
        {"en", "verified", "Verified \u2713"},
        {"fr", "captured", "Captur\u00e9 \u2713"},
        {"fr", "try_again_with", "R\u00e9essayez \u2014 {0}"},
        {"en", "try_again_with", "Try again \u2014 {0}"},
        {"en", "loc_checking", "Checking your location\u2026"},
        {"fr", "camera_getting_ready", "Pr\u00e9paration de la cam\u00e9ra\u2026"},
        {"fr", "help", "Obtenir de l'aide"},
        {"en", "tip_no_cover", "Don't wear hats, glasses and masks"},
        {"fr", "light_backlit_hint", "\u00c9loignez-vous de la lumi\u00e8re vive derri\u00e8re vous"},
        {"fr", "consent_notice",
         "En continuant, vous acceptez que {0} utilise votre selfie et les informations de votre appareil pour "
         "v\u00e9rifier votre identit\u00e9."},
        {"en", "loc_off_body_ios",
         "Location Services is switched off on this phone. Turn it on in Settings, under Privacy, then come back "
         "and try again."},
        {"fr", "hint_turn_left", "T\u00e9l\u00e9phone immobile, tournez la t\u00eate \u00e0 gauche"},
        {"fr", "loc_fail_body",
         "Allez l\u00e0 o\u00f9 le signal est meilleur, pr\u00e8s d'une fen\u00eatre ou dehors, puis "
         "r\u00e9essayez."},
        {"en", "switch_front_a11y", "Switch to front camera"},
        {"fr", "too_much_movement", "L'appareil a trop boug\u00e9"},
    };
    // An unknown key gives an empty optional, which equals no text, so a missing entry fails here
    // too.
    for (const auto& c : cases) EXPECT_EQ(builtinText(c.code, c.key), c.text) << c.code << " " << c.key;
}

TEST(BuiltinStrings, UnknownCodeOrKeyGivesNothing) {
    // A language without a table gives nothing; the lookup does not fall back to English.
    EXPECT_EQ(builtinText("de", "help"), std::nullopt);
    // Language codes are matched with their case, so EN does not find the en table.
    EXPECT_EQ(builtinText("EN", "help"), std::nullopt);
    EXPECT_EQ(builtinText("en", "no_such_key"), std::nullopt);
    // A prefix is not stripped before the lookup: help exists, kv_help does not.
    EXPECT_EQ(builtinText("en", "kv_help"), std::nullopt);
}

}  // namespace
}  // namespace kestrovan
