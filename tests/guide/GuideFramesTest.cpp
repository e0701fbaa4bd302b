/*
 * Checks how the guide animation is loaded, both the copy built into the library and small ones
 * made by KvgaFixture. The data passes through base64, raw DEFLATE, the magic and version check
 * and the parser; the helpers build input by going the other way, so a test can spoil one layer
 * and leave the outer ones whole. The byte reader, the magic check and the palette's role colours
 * are also tested on their own.
 */
#include "KestrovanLive/guide/GuideFrames.h"

#include "KestrovanLive/guide/GuideData.h"
#include "KestrovanLive/platform/compression/RawDeflate.h"
#include "KestrovanLive/platform/value/Base64.h"
#include "KvgaFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan {
namespace {

using testing::KvgaFixture;
using Op = GuideFrames::Command::Op;

/// The base64 chunks of `kvga` as the library stores its own.
std::vector<std::string> packed(const std::vector<std::uint8_t>& kvga) {
    const std::string text = base64Encode(deflateRaw(kvga));
    std::vector<std::string> chunks;
    // 250 characters give chunks of 120, 120 and 10, as substr stops at the end of the text; an
    // empty text gives no chunks.
    for (std::size_t at = 0; at < text.size(); at += 120) chunks.push_back(text.substr(at, 120));
    return chunks;
}

std::optional<GuideFrames> load(const std::vector<std::string>& chunks) {
    // The views borrow the characters of `chunks`, which has to stay alive until init returns.
    const std::vector<std::string_view> views(chunks.begin(), chunks.end());
    return GuideFrames::init(views);
}

std::vector<std::uint8_t> embeddedKvga() {
    std::string text;
    for (const std::string_view chunk : guideDataChunks()) text += chunk;
    // Either value() throws if its step failed, so a test ends here and does not go on to compare
    // empty data.
    return inflateRaw(base64Decode(text).value()).value();
}

TEST(GuideFrames, EmbeddedAnimationLoadsOnceForTheProcess) {
    const GuideFrames* shared = GuideFrames::shared();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(GuideFrames::shared(), shared);
    EXPECT_EQ(shared->width, 334);
    EXPECT_EQ(shared->height, 364);
    EXPECT_EQ(shared->fps, 60);
    EXPECT_EQ(shared->frames.size(), 840u);
    // The driver's clips need at least frame 654.
    EXPECT_GE(shared->frames.size(), 655u);
    // A load of its own, compared by content: it has to equal the shared object without being it.
    EXPECT_EQ(GuideFrames::init(), *shared);
}

TEST(GuideFrames, ConcurrentFirstUseSeesOneObject) {
    // A fresh process is not available here, so this checks that racing callers agree.
    constexpr int kThreads = 8;
    // Holds every thread until all eight have arrived, so that the calls to shared() overlap as
    // much as possible.
    std::latch go(kThreads);
    std::vector<const GuideFrames*> seen(kThreads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            // Each thread writes only its own element, so the vector needs no lock.
            seen[static_cast<std::size_t>(i)] = GuideFrames::shared();
        });
    }
    // Destroying a jthread joins it, so all the writes to `seen` are finished before the loop
    // below reads them.
    threads.clear();
    for (const GuideFrames* p : seen) EXPECT_EQ(p, seen.front());
}

TEST(GuideFrames, ParsesEveryRecordOfTheFixture) {
    KvgaFixture fixture;
    fixture.closeOpcodes = {3, 4, 200};
    const std::optional<GuideFrames> g = load(packed(fixture.bytes()));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 334);
    EXPECT_EQ(g->height, 364);
    EXPECT_EQ(g->fps, 60);
    ASSERT_EQ(g->paths.size(), 3u);

    const GuideFrames::Path& triangle = g->paths[0];
    ASSERT_EQ(triangle.size(), 4u);
    EXPECT_EQ(triangle[2].op, Op::curve);
    // A curve carries three x, y pairs: (10, 5), (5, 10) and (0, 10).
    EXPECT_EQ(triangle[2].v, (std::array<double, 6>{10, 5, 5, 10, 0, 10}));
    // Opcodes 3, 4 and 200 each close the subpath and take no operands.
    const GuideFrames::Path& line = g->paths[1];
    // Two commands come first, then one close for each of the three opcodes. If a close took
    // operands, the reads after it would be shifted and the later records would not match.
    ASSERT_EQ(line.size(), 5u);
    EXPECT_EQ(line[1].v[0], 3);
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(line[i].op, Op::close);
    EXPECT_TRUE(g->paths[2].empty());  // a command count of 0

    ASSERT_EQ(g->palette.size(), 2u);
    EXPECT_EQ(g->palette[1], (GuideFrames::Entry{0, 1, 0.2, 0, 1}));

    ASSERT_EQ(g->frames.size(), 2u);
    const GuideFrames::Frame& frame = g->frames[0];
    // The order is a, b, c, d, tx, ty: a scale of 2, then a move by (7, 8).
    EXPECT_EQ(frame.clips[1].matrix, (GuideFrames::Matrix{2, 0, 0, 2, 7, 8}));
    ASSERT_EQ(frame.elems.size(), 2u);
    const GuideFrames::Elem& elem = frame.elems[1];
    EXPECT_EQ(elem.path, 1u);
    EXPECT_EQ(elem.fill, 0);
    // Without a stroke, the pen's width, flags and opacity are still read from the record, as the
    // next lines show.
    EXPECT_EQ(elem.stroke, GuideFrames::Elem::none);
    EXPECT_EQ(elem.strokeWidth, 2.5);
    EXPECT_TRUE(elem.roundCap());
    EXPECT_TRUE(elem.roundJoin());
    EXPECT_DOUBLE_EQ(elem.strokeAlpha, 0.2);
    EXPECT_EQ(elem.depth, 2);
}

TEST(GuideFrames, IgnoresBytesAfterTheLastFrame) {
    KvgaFixture plain;
    KvgaFixture padded;
    padded.trailing = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3};
    const auto a = load(packed(plain.bytes()));
    const auto b = load(packed(padded.bytes()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}

// Each way the data can fail gives no animation, never a partial one.
TEST(GuideFrames, EveryFailureGivesNoAnimation) {
    const auto truncatedAt = [](std::size_t KvgaFixture::*offset) {
        return [offset] {
            KvgaFixture f;
            std::vector<std::uint8_t> b = f.bytes();
            // The cut is made in the plain bytes, which are then packed again. Base64 and DEFLATE
            // therefore succeed, and it is the parser that has to notice the missing end.
            b.resize(f.*offset);
            return packed(b);
        };
    };
    // Changes one field of an otherwise default fixture before it is written out, so the case can
    // fail for that reason alone.
    const auto knob = [](std::function<void(KvgaFixture&)> set) {
        return [set] {
            KvgaFixture f;
            set(f);
            return packed(f.bytes());
        };
    };
    // The index cases lie just outside what is allowed. The fixture has three paths and two
    // palette entries, so path 3 and fill 2 are the first that do not exist; stroke 254 is one
    // below 255, which means no stroke. A frame has two clips, so 2 is the greatest depth.
    const struct {
        const char* name;
        std::function<std::vector<std::string>()> chunks;
    } cases[] = {
        {"not base64", [] { auto c = packed(KvgaFixture().bytes()); c[0][5] = '!'; return c; }},
        {"white space in the base64", [] { auto c = packed(KvgaFixture().bytes()); c[0].insert(4, "\n"); return c; }},
        {"not a deflate stream", [] { return std::vector<std::string>{base64Encode(std::string(64, '\xff'))}; }},
        {"deflate stream cut short",
         [] {
             std::vector<std::uint8_t> z = deflateRaw(KvgaFixture().bytes());
             // Cut before the base64 step, so the text still decodes and the failure belongs to
             // inflateRaw.
             z.resize(z.size() / 2);
             return std::vector<std::string>{base64Encode(z)};
         }},
        {"no data at all", [] { return std::vector<std::string>{}; }},
        {"13 bytes with magic and version",
         [] {
             std::vector<std::uint8_t> b = KvgaFixture().bytes();
             // Magic and version take the first five bytes and are intact, so it is the length
             // that has to stop this load.
             b.resize(13);
             return packed(b);
         }},
        {"version 2", knob([](KvgaFixture& f) { f.version = 2; })},
        {"magic in lower case", knob([](KvgaFixture& f) { f.magic = "kvga"; })},
        {"the header and one byte", truncatedAt(&KvgaFixture::headerEnd)},
        {"cut inside a path command", truncatedAt(&KvgaFixture::insideCommand)},
        {"cut inside a palette entry", truncatedAt(&KvgaFixture::insidePalette)},
        {"cut inside a clip", truncatedAt(&KvgaFixture::insideClip)},
        {"cut inside an element", truncatedAt(&KvgaFixture::insideElem)},
        {"frame count 0", knob([](KvgaFixture& f) { f.frameCount = 0; })},
        {"fps 0", knob([](KvgaFixture& f) { f.fps = 0; })},
        {"element path beyond the table", knob([](KvgaFixture& f) { f.elemPath = 3; })},
        {"clip path beyond the table", knob([](KvgaFixture& f) { f.clipPath = 3; })},
        {"fill beyond the palette", knob([](KvgaFixture& f) { f.fill = 2; })},
        {"stroke beyond the palette", knob([](KvgaFixture& f) { f.stroke = 254; })},
        {"depth 3", knob([](KvgaFixture& f) { f.depth = 3; })},
    };
    for (const auto& c : cases) EXPECT_FALSE(load(c.chunks())) << c.name;
}

TEST(GuideFrames, ReadsLittleEndianAndFlagsShortReads) {
    const std::vector<std::uint8_t> bytes{0x34, 0x12, 0x00, 0x00, 0xc0, 0x3f, 0x7f};
    GuideFrames::Reader r{.bytes = bytes};
    EXPECT_EQ(GuideFrames::readU16(r), 0x1234);
    // The bytes 00 00 c0 3f are 0x3fc00000, the single 1.5. With the two bytes of the U16 before
    // it, the cursor ends at 6.
    EXPECT_EQ(GuideFrames::readF32(r), 1.5);
    EXPECT_FALSE(r.shortRead);
    EXPECT_EQ(r.cursor, 6u);

    // A single that would pass the end: 0, flagged, cursor unmoved.
    GuideFrames::Reader f{.bytes = bytes, .cursor = 4};
    // Three bytes are left from position 4, one fewer than a single needs.
    EXPECT_EQ(GuideFrames::readF32(f), 0);
    EXPECT_TRUE(f.shortRead);
    EXPECT_EQ(f.cursor, 4u);

    // Two bytes with one left: the missing high byte reads as 0.
    GuideFrames::Reader h{.bytes = bytes, .cursor = 6};
    EXPECT_EQ(GuideFrames::readU16(h), 0x7f);
    EXPECT_TRUE(h.shortRead);

    // The flag stays set once raised.
    EXPECT_EQ(GuideFrames::readU8(h), 0);
    h.cursor = 0;
    EXPECT_EQ(GuideFrames::readU8(h), 0x34);
    // A good read does not clear it, so one check after a run of reads finds a short one anywhere
    // among them.
    EXPECT_TRUE(h.shortRead);
}

TEST(GuideFrames, ChecksMagicAndVersionExactly) {
    const auto magic = [](std::string_view s) {
        return GuideFrames::checkMagic(std::vector<std::uint8_t>(s.begin(), s.end()));
    };
    EXPECT_TRUE(magic("KVGA\x01"));
    // The escape ends at the m because that is no hex digit; a suffix starting with a digit or a
    // letter from a to f would become part of it.
    EXPECT_TRUE(magic("KVGA\x01more"));
    // Four bytes, with the version missing: too short is a refusal like any other.
    EXPECT_FALSE(magic("KVGA"));
    EXPECT_FALSE(magic("KVGA\x02"));
    EXPECT_FALSE(magic("KVGa\x01"));
    EXPECT_FALSE(magic(""));
}

// The channels get a small tolerance because a tint is calculated and may round; the opacity has
// to match exactly.
void expectColour(const Color& actual, const Color& expected, const char* what) {
    EXPECT_NEAR(actual.red, expected.red, 1e-12) << what;
    EXPECT_NEAR(actual.green, expected.green, 1e-12) << what;
    EXPECT_NEAR(actual.blue, expected.blue, 1e-12) << what;
    EXPECT_EQ(actual.opacity, expected.opacity) << what;
}

TEST(GuideFrames, PaletteRolesTakeTheHostColours) {
    GuideFrames g;
    // Each entry is role, red, green, blue, mix. Roles 1 to 5 name a host colour, 6 is the accent
    // mixed with white, and any other role uses the entry's own colour.
    g.palette = {{1, 0, 0, 0, 0},   {2, 0, 0, 0, 0},   {3, 0, 0, 0, 0},   {4, 0, 0, 0, 0},  {5, 0, 0, 0, 0},
                 {6, 0, 0, 0, 0},   {6, 0, 0, 0, 1},   {6, 0, 0, 0, 0.5}, {0, 0.2, 0.4, 0.6, 0.9},
                 {9, 1, 0.5, 0, 0}};
    const Color accent = Color::srgb(0.2, 0.4, 0.6);
    const Color brand = Color::srgb(0.9, 0.1, 0.3);
    GuideColors colors = GuideColors::defaultSet();
    colors.accent = accent;
    colors.face = Color::srgb(0.5, 0.5, 0.5, 0.25);

    const std::vector<Color> c = g.paletteColors(colors, brand);
    ASSERT_EQ(c.size(), g.palette.size());
    EXPECT_EQ(c[0], accent);
    EXPECT_EQ(c[1], colors.skin);
    EXPECT_EQ(c[2], colors.ink);
    EXPECT_EQ(c[3], colors.face);  // with its opacity
    EXPECT_EQ(c[4], colors.track);
    expectColour(c[5], Color::white(), "tint at mix 0");
    expectColour(c[6], accent, "tint at mix 1");
    // Each channel is 1 + (accent - 1) × mix: for red 1 + (0.2 - 1) × 0.5 = 0.6.
    expectColour(c[7], Color::srgb(0.6, 0.7, 0.8), "tint at mix 0.5");
    expectColour(c[8], Color::srgb(0.2, 0.4, 0.6), "fixed colour, mix unused");
    expectColour(c[9], Color::srgb(1, 0.5, 0), "unknown role as fixed");

    // With no accent set, the brand colour stands in for it, in role 1 and in the tint alike.
    colors.accent.reset();
    const std::vector<Color> branded = g.paletteColors(colors, brand);
    EXPECT_EQ(branded[0], brand);
    expectColour(branded[6], brand, "tint of the brand colour");
}

TEST(GuideFrames, EmbeddedBytesAreWhatTheLoaderRead) {
    const std::vector<std::uint8_t> kvga = embeddedKvga();
    // Stops the test here if the header is wrong, before parse is given the bytes.
    ASSERT_TRUE(GuideFrames::checkMagic(kvga));
    EXPECT_EQ(GuideFrames::parse(kvga), *GuideFrames::shared());
}

}  // namespace
}  // namespace kestrovan
