/*
 * Checks the colours of the screen flashes and the record of how the measured brightness followed
 * them. A sequence is white, one random bright colour and a near-black one; the record compares
 * the first and last samples.
 */
#include "KestrovanLive/session/FlashColor.h"

#include "KestrovanLive/platform/random/ScriptedRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kestrovan {
namespace {

constexpr std::uint64_t twoTo53 = std::uint64_t{1} << 53;

TEST(FlashColor, ChannelsFromTheDraws) {
    // One draw per channel in the order red, green, blue, mapped as 0.3 + 0.7 * draw / 2^53: half
    // of 2^53 gives 0.65.
    ScriptedRandom random({0, twoTo53, twoTo53 / 2});
    const Color color = randomFlashColor(random);
    EXPECT_DOUBLE_EQ(color.red, 0.3);
    EXPECT_DOUBLE_EQ(color.green, 1.0);
    EXPECT_DOUBLE_EQ(color.blue, 0.65);
    EXPECT_EQ(color.opacity, 1.0);
    EXPECT_EQ(random.remaining(), 0u);
}

TEST(FlashColor, RandomColoursStayBright) {
    SeededRandom random(5);
    for (int i = 0; i < 500; ++i) {
        const Color color = randomFlashColor(random);
        for (double channel : {color.red, color.green, color.blue}) {
            ASSERT_GE(channel, 0.3);
            ASSERT_LE(channel, 1.0);
        }
        const std::string text = flashColorText(color);
        // Comparing as text works because in ASCII the digits come before the capital letters. 0.3
        // * 255 = 76.5 is cut to 76, which is 4C.
        for (std::size_t at : {1u, 3u, 5u}) ASSERT_GE(text.substr(at, 2), "4C") << text;
    }
}

TEST(FlashColor, Sequence) {
    // Three draws are enough, since only the middle colour is random.
    ScriptedRandom random({0, 0, 0});
    const auto sequence = flashColorSequence(random);
    EXPECT_EQ(sequence[0], Color::white());
    EXPECT_EQ(flashColorText(sequence[1]), "#4C4C4C");
    EXPECT_EQ(sequence[2], nearBlackFlash);
}

TEST(FlashColor, Text) {
    EXPECT_EQ(flashColorText(Color::white()), "#FFFFFF");
    EXPECT_EQ(flashColorText(nearBlackFlash), "#111111");
    // Fractions are cut, not rounded: 127.5 becomes 7F, and below 254.745 becomes FE. Values
    // outside 0 to 1 are clamped first.
    EXPECT_EQ(flashColorText(Color::srgb(1.0, 0.5, 0.0)), "#FF7F00");
    EXPECT_EQ(flashColorText(Color::srgb(2.0, -1.0, 0.999)), "#FF00FE");
}

TEST(IlluminationRecord, Responses) {
    struct Case {
        float white;
        float dark;
        bool responded;
        float delta;
    };
    // A delta of 5 is not yet a response. A luma of -1 on either side counts as responded,
    // whatever the delta, which is still plain white minus dark: -1 - 80 = -81.
    const Case cases[] = {
        {120, 110, true, 10}, {112, 110, false, 2}, {115, 110, false, 5},
        {-1, -1, true, 0},    {-1, 80, true, -81},  {90, -1, true, 91},
    };
    for (const auto& c : cases) {
        const Value record = illuminationRecord({IlluminationSample{Color::white(), c.white},
                                                 IlluminationSample{Color::srgb(0.5, 0.6, 0.7), 100},
                                                 IlluminationSample{nearBlackFlash, c.dark}});
        EXPECT_EQ(record["responded"], c.responded) << c.white << " / " << c.dark;
        EXPECT_FLOAT_EQ(record["delta"].get<float>(), c.delta);
        ASSERT_EQ(record["sequence"].size(), 3u);
        EXPECT_EQ(record["sequence"][0]["color"], "#FFFFFF");
        EXPECT_EQ(record["sequence"][1]["luma"], 100.0);
        EXPECT_EQ(record["sequence"][2]["color"], "#111111");
    }
}

}  // namespace
}  // namespace kestrovan
