/*
 * Feeds maps of loosely typed values to DictionaryBridge::config and compares the resulting
 * configuration with the defaults or with exact values, then tests the colour and key parsers and
 * the conversion of a result back into a map. Many inputs go through one helper that parses JSON;
 * others build a Value directly. The common rule is that an unusable value falls back for its own
 * key, without disturbing its neighbours. The bundle passed along decides whether a logo name is
 * accepted.
 */
#include "KestrovanLive/shared/DictionaryBridge.h"

#include "ConfigComparison.h"
#include "KestrovanLive/platform/host/MemoryBundle.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

using testing::expectSameConfig;

const MemoryBundle kNoAssets;

KestrovanConfig fromJson(const char* json, const HostBundle& bundle = kNoAssets) {
    const auto value = parseJson(json);
    // ASSERT cannot be used in a function that returns a value, so text that fails to parse is
    // recorded as a failure and the call goes on with an empty map. The JSON text null does parse,
    // and reaches the bridge as a null value.
    EXPECT_TRUE(value.has_value()) << json;
    return DictionaryBridge::config(value.value_or(Value::object()), bundle);
}

TEST(DictionaryBridge, EmptyOrNonMapInputGivesTheDefaultConfiguration) {
    const KestrovanConfig expected = KestrovanConfig::defaults("", "");
    // The array that wraps a map is not unwrapped: its baseUrl of x must not appear in the result.
    for (const char* json : {"{}", "null", "[]", "[{\"baseUrl\":\"x\"}]", "\"text\"", "42"}) {
        expectSameConfig(fromJson(json), expected, json);
    }
}

// Every key given a value of the wrong type: each falls back to its default.
TEST(DictionaryBridge, ValuesOfTheWrongTypeFallBack) {
    const KestrovanConfig expected = KestrovanConfig::defaults("", "");
    // The text "false" and the number 0 do not count as the boolean false, so they cannot switch
    // responseEncryption off. The count 3.0 is rejected although it is whole, and
    // 9223372036854775808 is one above the largest signed 64-bit integer. A PEM block with just
    // white space between its markers cleans to no key. The last two rows give plausible values
    // for keys such as maxFrames and titleSize and still expect the defaults, so the bridge must
    // not take them from the map.
    const char* cases[] = {
        R"({"responseEncryption": "false"})",
        R"({"responseEncryption": 0})",
        R"({"responseEncryption": null})",
        R"({"baseUrl": 5, "subjectId": true})",
        R"({"baseUrl": ["https://x"], "subjectId": {"a": "b"}})",
        R"({"returnImagesOnly": "false", "activeIllumination": 0, "submitToServer": "no"})",
        R"({"showConsentScreen": 1, "requireLocation": "true", "requireDepth": "true"})",
        R"({"diagnostics": 0, "showBranding": null, "recordVideo": 1})",
        R"({"actionCount": 3.0})",
        R"({"actionCount": 5.5})",
        R"({"actionCount": "5"})",
        R"({"actionCount": true})",
        R"({"actionCount": 9223372036854775808})",
        R"({"termsUrl": 1, "helpUrl": false, "partnerName": 7, "language": ["fr"]})",
        R"({"termsUrl": "", "helpUrl": "", "partnerName": "", "language": ""})",
        R"({"livenessMode": true})",
        R"({"livenessMode": 0})",
        R"({"brandColor": 1710396, "pageColor": null, "cardColor": ["#000000"]})",
        R"({"stageColor": "000000", "successColor": "#00000", "errorColor": "#00000000"})",
        R"({"privacyPolicyUrl": "", "partnerLogo": 3})",
        R"({"privacyPolicyUrl": 0, "partnerLogo": ""})",
        R"({"strings": "text", "guideColors": "#000000"})",
        R"({"strings": ["a", "b"], "guideColors": ["#000000"]})",
        R"({"integratorPublicKeyB64": 12345})",
        R"({"integratorPublicKeyB64": "-----BEGIN PUBLIC KEY-----\n  \n-----END PUBLIC KEY-----\n"})",
        R"({"encryptedResultOnly": false, "maxFrames": 2, "debugPose": true, "titleSize": 40})",
        R"({"forceVisionEngine": true, "selfieSpec": {"width": 1}, "hintSize": 9, "echoFrameSpec": null})",
    };
    for (const char* json : cases) expectSameConfig(fromJson(json), expected, json);
}

TEST(DictionaryBridge, ReadsEveryKeyOfTheRightType) {
    MemoryBundle bundle;
    bundle.addImage("acme-logo");
    const KestrovanConfig c = fromJson(R"({
        "responseEncryption": true, "baseUrl": "https://svc", "subjectId": "s-1", "returnImagesOnly": false,
        "actionCount": -2, "activeIllumination": false, "submitToServer": false, "showConsentScreen": true,
        "requireLocation": true, "termsUrl": "https://t", "helpUrl": "https://h", "requireDepth": true,
        "diagnostics": false, "showBranding": false, "brandColor": "#1A2B3C", "livenessMode": "PASSIVE",
        "recordVideo": true, "partnerName": "Acme", "privacyPolicyUrl": "https://p", "partnerLogo": "acme-logo",
        "language": "fr_CA", "strings": {"hold_still": "Freeze"}, "pageColor": "#000000",
        "cardColor": "#ffffff", "stageColor": "#FF0000", "successColor": "#00ff00", "errorColor": "#0000FF"
    })", bundle);
    EXPECT_EQ(c.baseURL(), "https://svc");
    EXPECT_EQ(c.subjectId(), "s-1");
    EXPECT_FALSE(c.returnImagesOnly());
    // Negative counts pass through without being clamped.
    EXPECT_EQ(c.actionCount(), -2);
    EXPECT_FALSE(c.activeIllumination());
    EXPECT_FALSE(c.submitToServer());
    EXPECT_TRUE(c.showConsentScreen());
    EXPECT_TRUE(c.requireLocation());
    EXPECT_EQ(c.termsURL(), "https://t");
    EXPECT_EQ(c.helpURL(), "https://h");
    EXPECT_TRUE(c.requireDepth());
    EXPECT_FALSE(c.diagnostics());
    EXPECT_FALSE(c.showBranding());
    EXPECT_EQ(c.brandColor(), Color::srgb(26 / 255.0, 43 / 255.0, 60 / 255.0));
    EXPECT_EQ(c.livenessMode(), LivenessMode::passive);
    EXPECT_TRUE(c.recordVideo());
    EXPECT_EQ(c.partnerName(), "Acme");
    EXPECT_EQ(c.privacyPolicyURL(), "https://p");
    ASSERT_TRUE(c.partnerLogo().has_value());
    EXPECT_EQ(c.partnerLogo()->name, "acme-logo");
    EXPECT_EQ(c.language(), "fr_CA");
    EXPECT_EQ(c.strings(), (std::map<std::string, std::string>{{"hold_still", "Freeze"}}));
    EXPECT_EQ(c.pageColor(), Color::black());
    EXPECT_EQ(c.cardColor(), Color::white());
    EXPECT_EQ(c.stageColor(), Color::srgb(1, 0, 0));
    EXPECT_EQ(c.successColor(), Color::srgb(0, 1, 0));
    EXPECT_EQ(c.errorColor(), Color::srgb(0, 0, 1));
    ASSERT_TRUE(c.security().has_value());
    // Encryption switched on without an integrator key selects the remote key source.
    EXPECT_EQ(c.security()->publicKeySource, SecurityConfig::KeySource::remote);
}

TEST(DictionaryBridge, SecurityRecord) {
    // Mixes CRLF, LF and CR line ends with indentation by spaces and a tab. The marker lines go,
    // the white space goes, and the two middle lines join into one run of Base64 text.
    const std::string pem =
        "-----BEGIN PUBLIC KEY-----\r\n"
        "   MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n"
        "\tq0Xb+/=\r"
        "  -----END PUBLIC KEY-----  \n";
    Value dict = Value::object();
    dict["integratorPublicKeyB64"] = pem;
    const KestrovanConfig withKey = DictionaryBridge::config(dict, kNoAssets);
    ASSERT_TRUE(withKey.security().has_value());
    EXPECT_EQ(withKey.security()->publicKeySource, SecurityConfig::KeySource::integrator);
    EXPECT_EQ(withKey.security()->integratorPublicKeyB64, "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEq0Xb+/=");
    EXPECT_EQ(withKey.security()->cacheDurationMinutes, 30);
    EXPECT_EQ(withKey.security()->mode, "ASYMMETRIC");

    // The key is still in the map, so this shows that an explicit false wins over it and leaves no
    // security record.
    dict["responseEncryption"] = false;
    EXPECT_FALSE(DictionaryBridge::config(dict, kNoAssets).security().has_value());
}

TEST(DictionaryBridge, LivenessModeIsPassiveOnlyForThatWord) {
    // Case is ignored but spaces are not trimmed, so "passive " with a trailing space means
    // active, as does empty or unknown text.
    const std::pair<const char*, LivenessMode> cases[] = {
        {"passive", LivenessMode::passive}, {"PASSIVE", LivenessMode::passive}, {"PaSsIvE", LivenessMode::passive},
        {"passive ", LivenessMode::active}, {" passive", LivenessMode::active}, {"active", LivenessMode::active},
        {"", LivenessMode::active},         {"passiv", LivenessMode::active},
    };
    for (const auto& [text, mode] : cases) {
        Value dict = {{"livenessMode", text}};
        EXPECT_EQ(DictionaryBridge::config(dict, kNoAssets).livenessMode(), mode) << '"' << text << '"';
    }
}

TEST(DictionaryBridge, PrivacyPolicyUrl) {
    const std::string defaultUrl(KestrovanConfig::defaultPrivacyPolicyURL);
    // An explicit null means no policy link, whereas empty text or a wrong type gives the default
    // one. A single space is not empty and is kept as it is.
    EXPECT_EQ(fromJson(R"({"privacyPolicyUrl": null})").privacyPolicyURL(), std::nullopt);
    EXPECT_EQ(fromJson(R"({"privacyPolicyUrl": ""})").privacyPolicyURL(), defaultUrl);
    EXPECT_EQ(fromJson(R"({"privacyPolicyUrl": false})").privacyPolicyURL(), defaultUrl);
    EXPECT_EQ(fromJson(R"({"privacyPolicyUrl": " "})").privacyPolicyURL(), " ");
    EXPECT_EQ(fromJson(R"({"privacyPolicyUrl": "https://p"})").privacyPolicyURL(), "https://p");
}

TEST(DictionaryBridge, PartnerLogoOnlyWhenTheHostHasTheImage) {
    MemoryBundle bundle;
    bundle.addImage("logo");
    EXPECT_TRUE(fromJson(R"({"partnerLogo": "logo"})", bundle).partnerLogo().has_value());
    EXPECT_FALSE(fromJson(R"({"partnerLogo": "missing"})", bundle).partnerLogo().has_value());
    // The name is looked up as written and not resolved as a path, so it does not reach the logo
    // image.
    EXPECT_FALSE(fromJson(R"({"partnerLogo": "../logo"})", bundle).partnerLogo().has_value());
    EXPECT_FALSE(fromJson(R"({"partnerLogo": ""})", bundle).partnerLogo().has_value());
}

TEST(DictionaryBridge, GuideColors) {
    const GuideColors base = GuideColors::defaultSet();
    const KestrovanConfig badAccent = fromJson(R"({"guideColors": {"accent": "red"}})");
    EXPECT_TRUE(testing::guideFields(badAccent.guideColors()) == testing::guideFields(base));

    // Each colour falls back by itself: track has the wrong type and face too few digits, yet
    // accent and ink from the same map still apply.
    const KestrovanConfig some =
        fromJson(R"({"guideColors": {"accent": "#FF0000", "ink": "#ffffff", "track": 3, "face": "#12"}})");
    const GuideColors& g = some.guideColors();
    EXPECT_EQ(g.accent, Color::srgb(1, 0, 0));
    EXPECT_EQ(g.ink, Color::white());
    EXPECT_EQ(g.skin, base.skin);
    EXPECT_EQ(g.face, base.face);
    EXPECT_EQ(g.track, base.track);
    EXPECT_EQ(g.background, base.background);

    const KestrovanConfig all = fromJson(R"({"guideColors": {"skin": "#000001", "face": "#000002",
        "track": "#000003", "background": "#000004"}})");
    // Setting the four other colours does not give accent a value; it stays empty.
    EXPECT_FALSE(all.guideColors().accent.has_value());
    EXPECT_EQ(all.guideColors().skin, Color::srgb(0, 0, 1 / 255.0));
    EXPECT_EQ(all.guideColors().background, Color::srgb(0, 0, 4 / 255.0));
}

TEST(DictionaryBridge, StringsKeepOnlyTextValues) {
    const KestrovanConfig c =
        fromJson(R"({"strings": {"a": "A", "n": 1, "b": "", "t": true, "o": {"x": "y"}, "z": null}})");
    // Empty text is kept as an override here, unlike empty top-level texts such as partnerName,
    // which fall back to their defaults.
    EXPECT_EQ(c.strings(), (std::map<std::string, std::string>{{"a", "A"}, {"b", ""}}));
}

TEST(DictionaryBridge, ParseColor) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<Color> expected;
    };
    // Six characters must follow the hash, and one leading sign may take the place of a digit.
    // #+12345 therefore reads as 0x012345, giving 01, 23 and 45, and #-00000 is minus zero, so
    // black, while #-12345 is negative and rejected. The accented row has six characters but seven
    // bytes after the hash. Its literal is split because the hex escape would otherwise swallow
    // the digits that follow.
    const Case cases[] = {
        {"#1A2B3C", Color::srgb(26 / 255.0, 43 / 255.0, 60 / 255.0)},
        {"#1a2b3c", Color::srgb(26 / 255.0, 43 / 255.0, 60 / 255.0)},
        {"#000000", Color::black()},
        {"#FFFFFF", Color::white()},
        {"#+12345", Color::srgb(0x01 / 255.0, 0x23 / 255.0, 0x45 / 255.0)},
        {"#-00000", Color::black()},
        {"#-12345", std::nullopt},
        {"#+-1234", std::nullopt},
        {"#++1234", std::nullopt},
        {"#+", std::nullopt},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"1A2B3C", std::nullopt},
        {"#1A2B3", std::nullopt},
        {"#1A2B3C4D", std::nullopt},
        {"#ABC", std::nullopt},
        {"#GHIJKL", std::nullopt},
        {"#12 345", std::nullopt},
        {" #123456", std::nullopt},
        {"#123456 ", std::nullopt},
        {"#0x1234", std::nullopt},
        {"#\xC3\xA9" "12345", std::nullopt},  // a 2-byte letter among five digits
        {"red", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictionaryBridge::parseColor(c.text), c.expected) << c.text.value_or("<absent>");
    }
}

TEST(DictionaryBridge, CleanKeyText) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> expected;
    };
    // Marker lines are dropped whole, then white space is removed and the remaining lines are
    // joined. A marker needs five leading hyphens, so the line with four is kept. When nothing
    // remains the result is nullopt rather than empty text. The unfinished sequence E2 80 gives
    // two replacement characters, one for each byte.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {"-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----", std::nullopt},
        {"ABCD", "ABCD"},
        {"AB CD\tEF", "ABCDEF"},
        {"AB\r\nCD\rEF\nGH\vIJ\fKL", "ABCDEFGHIJKL"},
        // U+0085, U+2028 and U+2029 break lines, so a marker after them is dropped.
        {"AB\xC2\x85-----END-----\xE2\x80\xA8" "CD\xE2\x80\xA9" "EF", "ABCDEF"},
        // Unicode spaces: no-break space, ideographic space, thin space.
        {"AB\xC2\xA0" "CD\xE3\x80\x80" "EF\xE2\x80\x89", "ABCDEF"},
        {"   -----BEGIN X-----   \nAAAA", "AAAA"},
        // A marker must begin its line (after white space); one inside a line stays.
        {"AAAA-----\nBB", "AAAA-----BB"},
        {"----NOT-A-MARKER\nBB", "----NOT-A-MARKERBB"},
        // Bytes that are not UTF-8 become U+FFFD, so removing what stood between two of them
        // cannot make a white-space character (here C2 85, U+0085).
        {"A\xC2 \x85" "B\xE2\x80", "A\uFFFD\uFFFD" "B\uFFFD\uFFFD"},
        {"A\xC2\n\x85", "A\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictionaryBridge::cleanKeyText(c.text), c.expected) << c.text.value_or("<absent>");
    }
}

// Fills the optional parts of the result except the score and the error, which the caller chooses.
// The values are distinct, so one placed under the wrong key shows up in the compared text.
KestrovanResult makeResult(std::optional<std::int64_t> score, std::optional<std::string> error) {
    return KestrovanResult("error", false, score, "SELFIE", {"F1", "F2"}, std::move(error), "{\"raw\":1}", "high",
                           "{\"p\":1}", "ENVELOPE", "sub", "req");
}

TEST(DictionaryBridge, ResultDictKeysInOrder) {
    const Value full = DictionaryBridge::resultDict(makeResult(87, "timeout"));
    // Comparing the serialised text checks the key order as well as the values. The raw JSON and
    // "high" given to the result do not appear in the map, and payload_json stays a string with
    // escaped quotes rather than becoming a nested map.
    EXPECT_EQ(toJson(full),
              R"({"outcome":"error","is_live":false,"liveliness_images":["F1","F2"],"score":87,)"
              R"("error_code":"timeout","subject_id":"sub","request_id":"req","selfie_image":"SELFIE",)"
              R"("encrypted_payload":"ENVELOPE","payload_json":"{\"p\":1}"})");

    const KestrovanResult bare("captured", false, std::nullopt, std::nullopt, {}, std::nullopt, "{}", "high",
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // Absent optional values leave out their keys instead of writing null, but the image list is
    // written even when empty.
    EXPECT_EQ(toJson(DictionaryBridge::resultDict(bare)),
              R"({"outcome":"captured","is_live":false,"liveliness_images":[]})");
}

}  // namespace
}  // namespace kestrovan
