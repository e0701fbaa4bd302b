/*
 * Pins down how 64-bit random words become indices and shuffles. The exact cases feed a
 * ScriptedRandom a fixed list of words and check the result together with how many words were
 * used, so a changed rejection rule or an extra draw is noticed. The seeded and system generators
 * have no script, so they are held to reproducibility, range and coverage instead.
 */
#include "KestrovanLive/platform/random/RandomSource.h"
#include "KestrovanLive/platform/random/ScriptedRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

constexpr std::uint64_t maxWord = std::numeric_limits<std::uint64_t>::max();

TEST(RandomSource, UniformIndexRejectsTheIncompleteLastBlock) {
    // For n = 3, 2^64 mod 3 = 1: the single word 2^64 - 1 lies in the incomplete block.
    struct Case {
        const char* what;
        std::uint64_t n;
        std::vector<std::uint64_t> words;
        std::uint64_t expected;
        std::size_t draws;
    };
    // For n = 3, maxWord - 1 is 2^64 - 2, which leaves 2, while maxWord is refused and the next
    // word, 4, gives 1. 8 divides 2^64, so even maxWord is kept and its low three bits give 7. A
    // double cannot hold 2^53 + 1, so the last case catches arithmetic done in floating point.
    const Case cases[] = {
        {"small word taken as is", 3, {2}, 2, 1},
        {"reduced modulo n", 3, {10}, 1, 1},
        {"last complete block kept", 3, {maxWord - 1}, (maxWord - 1) % 3, 1},
        {"incomplete block drawn again", 3, {maxWord, 4}, 1, 2},
        {"power of two never rejects", 8, {maxWord}, 7, 1},
        {"n = 2^53 + 1", (std::uint64_t{1} << 53) + 1, {std::uint64_t{1} << 53}, std::uint64_t{1} << 53, 1},
    };
    for (const auto& c : cases) {
        ScriptedRandom random(c.words);
        EXPECT_EQ(random.uniformIndex(c.n), c.expected) << c.what;
        EXPECT_EQ(random.draws(), c.draws) << c.what;
    }
}

TEST(RandomSource, UniformIndexOfOneDrawsNothingAndZeroIsRefused) {
    // With an empty script a draw would throw, so the index for n = 1 has to come without one.
    ScriptedRandom random({});
    EXPECT_EQ(random.uniformIndex(1), 0u);
    EXPECT_EQ(random.draws(), 0u);
    EXPECT_THROW(random.uniformIndex(0), std::invalid_argument);
}

TEST(RandomSource, ShuffleSwapsEachPositionWithOneAtOrAfterIt) {
    // j = 0: index 2 of 4 -> swap with position 2; j = 1: index 0 of 3 -> stays;
    // j = 2: index 1 of 2 -> swap with position 3.
    ScriptedRandom random({2, 0, 1});
    std::vector<std::string> items = {"a", "b", "c", "d"};
    random.shuffle(items);
    // The list goes from a b c d to c b a d, stays so for j = 1, and ends as c b d a.
    EXPECT_EQ(items, (std::vector<std::string>{"c", "b", "d", "a"}));
    EXPECT_EQ(random.remaining(), 0u);
}

TEST(RandomSource, ShuffleOfFewerThanTwoItemsDrawsNothing) {
    ScriptedRandom random({});
    std::vector<int> none;
    std::vector<int> one = {7};
    random.shuffle(none);
    random.shuffle(one);
    EXPECT_EQ(one, std::vector<int>{7});
}

TEST(RandomSource, ScriptedWordsRunOut) {
    ScriptedRandom random({1});
    random.next64();
    EXPECT_THROW(random.next64(), std::out_of_range);
}

TEST(RandomSource, SeededStreamIsReproducible) {
    SeededRandom a(42);
    SeededRandom b(42);
    SeededRandom c(43);
    const auto first = a.next64();
    EXPECT_EQ(first, b.next64());
    EXPECT_NE(first, c.next64());
}

TEST(RandomSource, SystemGeneratorCoversSmallRange) {
    // Every value of 0..5 turns up within a few hundred draws, and nothing outside it.
    auto& random = *SystemRandom::shared();
    std::array<int, 6> seen{};
    for (int i = 0; i < 600; ++i) {
        const auto value = random.uniformIndex(6);
        // This has to stop the test, because the value indexes the array on the next line.
        ASSERT_LT(value, 6u);
        ++seen[value];
    }
    // A uniform source misses a given value in 600 draws with probability (5/6)^600, below 10^-47.
    for (int count : seen) EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace kestrovan
