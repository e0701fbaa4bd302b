/*
 * Holds deflateRaw and inflateRaw to their contract: what one packs the other returns byte for
 * byte, and a stream that is damaged or stops early gives no value, not the part decoded so far.
 */
#include "KestrovanLive/platform/compression/RawDeflate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrovan {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(RawDeflate, RoundTripsAndReadsZlibsRawStreams) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "head " + std::to_string(i % 97) + " turns; ";
    const std::vector<std::uint8_t> plain = bytes(text);
    const std::vector<std::uint8_t> packed = deflateRaw(plain);
    EXPECT_LT(packed.size(), plain.size() / 4);
    EXPECT_EQ(inflateRaw(packed), plain);
    EXPECT_EQ(inflateRaw(deflateRaw({})), std::vector<std::uint8_t>{});

    // A stored block written by hand: final, type 0, length 3.
    const std::vector<std::uint8_t> stored{0x01, 0x03, 0x00, 0xfc, 0xff, 'a', 'b', 'c'};
    // The length 0x0003 is followed by its complement 0xfffc, both low byte first, and then the
    // bytes come uncompressed.
    EXPECT_EQ(inflateRaw(stored), bytes("abc"));
}

TEST(RawDeflate, RejectsDamagedAndUnfinishedStreams) {
    std::vector<std::uint8_t> packed = deflateRaw(bytes(std::string(2000, 'x') + "tail"));
    const struct {
        const char* name;
        std::vector<std::uint8_t> stream;
    } cases[] = {
        {"empty", {}},
        {"reserved block type", {0x07, 0x00}},
        {"cut short", {packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2)}},
        {"stored length check fails", {0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}},
        {"with a zlib header", {0x78, 0x9c, 0x4b, 0x04, 0x00, 0x00, 0x62, 0x00, 0x62}},
    };
    // Read as raw DEFLATE, the 0x78 of the zlib header opens a stored block that is not the last;
    // its length would be 0x4b9c and its check 0x0004, which do not match.
    for (const auto& c : cases) EXPECT_FALSE(inflateRaw(c.stream)) << c.name;

    // Bytes after the final block are not part of the stream.
    packed.push_back(0x55);
    EXPECT_TRUE(inflateRaw(packed));
}

}  // namespace
}  // namespace kestrovan
