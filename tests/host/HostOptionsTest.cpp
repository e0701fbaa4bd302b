// The reference host's command line: what each option sets and what it refuses.

#include "examples/host/HostOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrovan::host {
namespace {

// Feeds argument lists, without a program name, to parseHostOptions and checks the ParsedOptions
// that comes back. A good command line fills options, a bad one leaves it empty and explains
// itself in error, and a request for help sets help instead. The tests start with the defaults, go
// on to accepted values, then cover refusals and help. Where options is dereferenced it is
// asserted first, with the parser's error as the failure message.
TEST(HostOptionsTest, NoArgumentsGiveTheMainJob) {
    const ParsedOptions parsed = parseHostOptions({});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const HostOptions& o = *parsed.options;
    EXPECT_EQ(o.camera.kind, CameraChoice::Kind::automatic);
    EXPECT_FALSE(o.baseUrl);
    EXPECT_FALSE(o.hostDictionary);
    EXPECT_FALSE(o.location);
    EXPECT_FALSE(o.windowSize);
    EXPECT_FALSE(o.stay);
    EXPECT_EQ(o.stripDir, "kv-host-session");
}

TEST(HostOptionsTest, CameraChoices) {
    struct Case {
        std::string text;
        CameraChoice::Kind kind;
        // An empty optional means the parser must leave that field unset, so each row also checks
        // that a choice does not spill into the others' fields.
        std::optional<std::string> photo, device, replay;
    };
    // The part after the colon lands in a field chosen by the prefix: "v4l2:/dev/video2" sets
    // devicePath, while "replay:clip.mp4" has the same device kind but sets replayPath and leaves
    // devicePath empty.
    const Case cases[] = {
        {"auto", CameraChoice::Kind::automatic, {}, {}, {}},
        {"photo", CameraChoice::Kind::photo, {}, {}, {}},
        {"photo:me.jpg", CameraChoice::Kind::photo, "me.jpg", {}, {}},
        {"v4l2", CameraChoice::Kind::device, {}, {}, {}},
        {"v4l2:/dev/video2", CameraChoice::Kind::device, {}, "/dev/video2", {}},
        {"replay:clip.mp4", CameraChoice::Kind::device, {}, {}, "clip.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedOptions parsed = parseHostOptions({"--camera", c.text});
        ASSERT_TRUE(parsed.options) << parsed.error;
        const CameraChoice& choice = parsed.options->camera;
        EXPECT_EQ(choice.kind, c.kind);
        // The path is turned into an optional string to match the table, keeping "no photo given"
        // distinct from an empty path.
        EXPECT_EQ(choice.photo ? std::optional<std::string>(choice.photo->string()) : std::nullopt, c.photo);
        EXPECT_EQ(choice.settings.devicePath, c.device);
        EXPECT_EQ(choice.settings.replayPath, c.replay);
    }
}

TEST(HostOptionsTest, ValuesAreRead) {
    const ParsedOptions parsed =
        parseHostOptions({"--host-dictionary", "d.json", "--base-url", "http://127.0.0.1:9", "--scenario", "wrong-way",
                          "--seed", "7", "--location", "nmea:walk.nmea", "--strip-dir", "out", "--strip-width", "120",
                          "--window", "390x844", "--stay", "--full"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const HostOptions& o = *parsed.options;
    EXPECT_EQ(o.hostDictionary, std::filesystem::path("d.json"));
    EXPECT_EQ(o.baseUrl, "http://127.0.0.1:9");
    EXPECT_EQ(o.scenario, photo::Scenario::wrongWayFirst);
    EXPECT_EQ(o.seed, 7u);
    // The location keeps its "nmea:" prefix, unlike a camera choice, whose text is split into
    // fields.
    EXPECT_EQ(o.location, "nmea:walk.nmea");
    EXPECT_EQ(o.stripDir, "out");
    EXPECT_EQ(o.stripCellWidth, 120);
    // "390x844" is read as width, then height.
    EXPECT_EQ(o.windowSize, (std::pair<int, int>(390, 844)));
    EXPECT_TRUE(o.stay);
    EXPECT_TRUE(o.fullImages);
}

TEST(HostOptionsTest, BadCommandLinesAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        // Only a fragment of the message, so the rest of its wording can change without breaking
        // the test.
        std::string says;
    };
    // The rows cover a missing value, an unknown word, nothing after a colon, and numbers with a
    // sign or trailing letter. "20x20" and a strip width of "10" are well formed but still
    // refused, whereas 390x844 and 120 pass above. "v4l2" and "leaves" are refused as a pair,
    // since a scenario needs the photo camera.
    const Case cases[] = {
        {{"--camera"}, "--camera takes"},
        {{"--camera", "webcam"}, "--camera takes"},
        {{"--camera", "photo:"}, "--camera takes"},
        {{"--camera", "v4l2", "--scenario", "leaves"}, "go with the photograph"},
        {{"--seed", "-3"}, "--seed takes"},
        {{"--seed", "7x"}, "--seed takes"},
        {{"--scenario", "shy"}, "--scenario takes"},
        {{"--location", "gps"}, "--location takes"},
        {{"--location", "nmea:"}, "--location takes"},
        {{"--window", "390"}, "--window takes"},
        {{"--window", "20x20"}, "--window takes"},
        {{"--strip-width", "10"}, "--strip-width takes"},
        {{"--base-url", ""}, "--base-url takes"},
        {{"--colour"}, "unknown option --colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ParsedOptions parsed = parseHostOptions(c.args);
        EXPECT_FALSE(parsed.options);
        EXPECT_FALSE(parsed.help);
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
}

// Help leaves options empty just as a refusal does, so a caller has to look at help before
// treating empty options as a failure.
TEST(HostOptionsTest, HelpIsNotAnError) {
    const ParsedOptions parsed = parseHostOptions({"--help"});
    EXPECT_TRUE(parsed.help);
    EXPECT_FALSE(parsed.options);
}

}  // namespace
}  // namespace kestrovan::host
