/*
 * Checks a 64-bit hash that records, for a 9 x 8 thumbnail of a JPEG, where brightness rises from
 * one cell to its right neighbour, and the repeat statistics built on such hashes. A grid of grey
 * levels is painted, compressed to base64 and hashed, and the result is compared with a hash
 * computed straight from the grid. Plain hash lists then feed the statistics directly, and the
 * last test joins both halves on encoded frames.
 */
#include "KestrovanLive/capture/FrameFreshness.h"

#include "AnalyserImages.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using analyser_testing::jpegBase64;
using analyser_testing::paintGrey;

using Cells = std::array<std::array<int, 9>, 8>;  // [row][column] grey levels of the 9 x 8 grid

// A frame of width x height made of 9 x 8 uniform cells, and the hash it must give.
Bitmap cellFrame(const Cells& cells, int width, int height) {
    // Integer division maps x in 0..width-1 to columns 0..8, so the index stays in range: at width
    // 99, x = 98 gives 882 / 99 = 8. A frame with fewer than 8 rows leaves cells out: at height 7
    // the last y gives 48 / 7 = 6, and row 7 is not painted.
    return paintGrey(width, height, [&](int x, int y) { return cells[static_cast<std::size_t>(y * 8 / height)]
                                                                 [static_cast<std::size_t>(x * 9 / width)]; });
}

std::uint64_t expectedHash(const Cells& cells) {
    std::uint64_t hash = 0;
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 8; ++c) {
            // Bit r * 8 + c stands for the step from column c to c + 1, so nine columns give eight
            // bits and row 0 fills the lowest byte. The comparison is strict: equal neighbours
            // leave the bit clear.
            if (cells[r][c] < cells[r][c + 1]) hash |= std::uint64_t{1} << (r * 8 + c);
        }
    }
    return hash;
}

// Neighbouring cells at least 24 levels apart, so JPEG loss never flips a comparison.
Cells randomCells(unsigned seed) {
    // The standard fixes the output of mt19937 but not that of the distribution, so one seed may
    // give other grids with another standard library. The tests therefore derive the expected hash
    // from the grid itself.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(1, 4);
    Cells cells{};
    for (auto& row : cells) {
        // Gives one of the levels 64, 104, 144 and 184.
        for (auto& level : row) level = 24 + 40 * (step(rng));
    }
    for (auto& row : cells) {
        for (std::size_t c = 1; c < row.size(); ++c) {
            // Equal neighbours are moved one step of 40 apart, upwards only from 64, so the result
            // stays among the four levels. Going left to right matters, as each cell is compared
            // with a neighbour that is already final.
            if (row[c] == row[c - 1]) row[c] = row[c - 1] == 64 ? 104 : row[c - 1] - 40;
        }
    }
    return cells;
}

TEST(FrameDHash, BitsFollowTheNineByEightThumbnail) {
    Cells stairs{};  // even rows rise to the right, odd rows fall
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 9; ++c) stairs[r][c] = r % 2 == 0 ? 20 + 25 * static_cast<int>(c) : 220 - 25 * static_cast<int>(c);
    }
    // Ties expectedHash to a value worked out by hand before the cases rely on it: rising rows 0,
    // 2, 4 and 6 set whole bytes to FF, falling rows leave 00.
    ASSERT_EQ(expectedHash(stairs), 0x00FF00FF00FF00FFu);
    Cells rising{};  // every row rises: any blur between cells keeps the order
    for (auto& row : rising) {
        for (std::size_t c = 0; c < 9; ++c) row[c] = 20 + 25 * static_cast<int>(c);
    }
    struct Case {
        const char* what;
        Cells cells;
        int width;
        int height;
    };
    // At 72 x 64 each cell is 8 x 8 pixels, the size of a JPEG block. The 13 x 7 frame loses a
    // grid row, which does no harm as the rising rows are all alike.
    const Case cases[] = {
        {"stairs, one block per cell", stairs, 72, 64},
        {"stairs at 480 x 640", stairs, 480, 640},
        {"random cells, one block per cell", randomCells(1), 72, 64},
        {"random cells at 480 x 640", randomCells(2), 480, 640},
        {"random cells at 1080 x 1920", randomCells(3), 1080, 1920},
        {"rising rows at the odd size 99 x 41", rising, 99, 41},
        {"rising rows at 13 x 7, stretched up", rising, 13, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frameDHash(jpegBase64(cellFrame(c.cells, c.width, c.height))), expectedHash(c.cells)) << c.what;
    }
}

TEST(FrameDHash, TinyFramesHashWithoutTrouble) {
    // 1 x 1 and 2 x 1 frames are stretched: all equal pixels give no set bit.
    for (const auto size : {std::array{1, 1}, std::array{2, 1}, std::array{1, 2}, std::array{9, 8}}) {
        EXPECT_EQ(frameDHash(jpegBase64(paintGrey(size[0], size[1], [](int, int) { return 90; }))), 0u)
            << size[0] << "x" << size[1];
    }
}

TEST(FrameDHash, TextsThatAreNotBase64JpegGiveNone) {
    const std::string good = jpegBase64(cellFrame(randomCells(5), 72, 64));
    const auto jpeg = base64Decode(good);
    ASSERT_TRUE(jpeg);
    const std::vector<std::uint8_t> cut(jpeg->begin(), jpeg->begin() + static_cast<std::ptrdiff_t>(jpeg->size() / 2));
    // The line break falls after eight characters, two whole base64 groups, so the break itself is
    // the only defect in that text.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not base64", "not base64!"},
        {"line break inside", good.substr(0, 8) + "\n" + good.substr(8)},
        {"url-safe alphabet", "-_-_"},
        {"base64 of text", base64Encode(std::string_view("hello world"))},
        {"JPEG cut in half", base64Encode(cut)},
        {"only the start-of-image marker", base64Encode(std::string_view("\xFF\xD8\xFF"))},
    };
    for (const auto& c : cases) EXPECT_FALSE(frameDHash(c.text)) << c.what;
    EXPECT_TRUE(frameDHash(good));
}

TEST(FrameFreshness, StatisticsOfNeighbouringHashes) {
    const std::uint64_t a = 0;
    const std::uint64_t b = 0xFFFF;     // 16 bits from a
    const std::uint64_t a4 = 0xF;       // 4 bits from a
    const std::uint64_t a5 = 0x1F;      // 5 bits from a
    struct Case {
        const char* what;
        std::vector<std::uint64_t> hashes;
        FrameFreshness expected;
    };
    // The expected values are frames, unique, exact pairs, near pairs, longest run and looped.
    // Pairs are adjacent ones, and an exact pair also counts as near: a, a, a4, a4, a4 has 1 + 2 =
    // 3 exact pairs and 4 near ones. The looped flag goes with a run of two or more, not with
    // unique being below frames.
    const Case cases[] = {
        {"three identical", {a, a, a}, {3, 1, 2, 2, 3, true}},
        {"A B A: the repeat is not adjacent", {a, b, a}, {3, 2, 0, 0, 1, false}},
        {"A A B A", {a, a, b, a}, {4, 2, 1, 1, 2, true}},
        {"4 bits apart is near", {a, a4}, {2, 2, 0, 1, 1, false}},
        {"5 bits apart is not", {a, a5}, {2, 2, 0, 0, 1, false}},
        {"run broken by a near pair", {a, a, a4, a4, a4}, {5, 2, 3, 4, 3, true}},
        {"all distinct", {a, b, a5, a4}, {4, 4, 0, 1, 1, false}},
        // Equal neighbours while every hash differs elsewhere cannot happen; unique < frames
        // without a run is a plain repeat.
        {"repeat without a run", {a, b, a5, a}, {4, 3, 0, 0, 1, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(FrameFreshness::of(c.hashes), c.expected) << c.what;
}

TEST(FrameFreshness, RecordKeysAndOrder) {
    // With fewer than two hashes there is no pair to judge, so the record holds three keys and no
    // analyzer name.
    EXPECT_EQ(toJson(FrameFreshness::of(std::vector<std::uint64_t>{}).toValue()),
              R"({"frames":0,"unique":0,"looped":false})");
    EXPECT_EQ(toJson(FrameFreshness::of(std::vector<std::uint64_t>{7}).toValue()),
              R"({"frames":1,"unique":1,"looped":false})");
    // 7 and 9 differ in three bits, which makes the second pair near but not exact.
    EXPECT_EQ(toJson(FrameFreshness::of(std::vector<std::uint64_t>{7, 7, 9}).toValue()),
              R"({"frames":3,"unique":2,"exact_duplicate_pairs":1,"near_duplicate_pairs":2,)"
              R"("max_identical_run":2,"looped":true,"analyzer":"ios.frame_freshness.v1"})");
}

TEST(FrameFreshness, AnalysesBase64JpegFramesAndSkipsBrokenOnes) {
    const std::string first = jpegBase64(cellFrame(randomCells(11), 480, 640));
    const std::string second = jpegBase64(cellFrame(randomCells(12), 480, 640));
    // The checks below count two unique frames, which means something only if the two grids hash
    // differently.
    ASSERT_NE(frameDHash(first), frameDHash(second));

    const std::vector<std::string> none;
    EXPECT_EQ(toJson(analyzeFrameFreshness(none)), R"({"frames":0,"unique":0,"looped":false})");

    // The undecodable text is dropped before counting, so one frame remains and the record takes
    // its short form.
    const std::vector<std::string> oneGood = {first, "%%%"};
    EXPECT_EQ(toJson(analyzeFrameFreshness(oneGood)), R"({"frames":1,"unique":1,"looped":false})");

    const std::vector<std::string> withBroken = {first, "broken!", second};
    const Value record = analyzeFrameFreshness(withBroken);
    EXPECT_EQ(record["frames"], 2);
    EXPECT_EQ(record["unique"], 2);
    EXPECT_EQ(record["looped"], false);
    EXPECT_EQ(record["analyzer"], "ios.frame_freshness.v1");

    // The same picture sent again, even re-encoded at another quality, reads as a loop.
    const std::string again = jpegBase64(cellFrame(randomCells(11), 480, 640), 0.6);
    // Only the order of neighbouring cells enters the hash, so the stronger compression changes
    // the bytes but not the bits.
    const std::vector<std::string> replay = {first, again, second};
    const Value looped = analyzeFrameFreshness(replay);
    EXPECT_EQ(looped["exact_duplicate_pairs"], 1);
    EXPECT_EQ(looped["max_identical_run"], 2);
    EXPECT_EQ(looped["looped"], true);
}

}  // namespace
}  // namespace kestrovan
