/*
 * Decodes the embedded animation and resolves its palette to colours. Text chunks are joined,
 * base64-decoded, inflated and then parsed front to back through one `Reader`, whose cursor and
 * short-read flag are shared by the read helpers. A failed read returns 0 rather than stopping, so
 * the parsing loops test the flag themselves. Indices are checked once all tables are loaded, and
 * a failure at any stage yields no animation at all.
 */
#include "KestrovanLive/guide/GuideFrames.h"

#include "KestrovanLive/guide/GuideData.h"
#include "KestrovanLive/platform/compression/RawDeflate.h"
#include "KestrovanLive/platform/value/Base64.h"

#include <algorithm>
#include <bit>
#include <string>

namespace kestrovan {
namespace {

using Reader = GuideFrames::Reader;

// The 13-byte header and at least one byte more.
constexpr std::size_t kMinimumSize = 14;
// A 2-byte path index and six 4-byte matrix values: 2 + 24.
constexpr std::size_t kClipSize = 26;
// The same 26 bytes, then fill and stroke (2), stroke width (4), and flags, alpha and depth (3).
constexpr std::size_t kElemSize = 35;

// The statements follow the stored order of the values; swapping two of them would swap the matrix
// fields.
GuideFrames::Matrix readMatrix(Reader& r) {
    GuideFrames::Matrix m;
    m.a = GuideFrames::readF32(r);
    m.b = GuideFrames::readF32(r);
    m.c = GuideFrames::readF32(r);
    m.d = GuideFrames::readF32(r);
    m.tx = GuideFrames::readF32(r);
    m.ty = GuideFrames::readF32(r);
    return m;
}

GuideFrames::Command readCommand(Reader& r) {
    using Op = GuideFrames::Command::Op;
    GuideFrames::Command command;
    const std::uint8_t op = GuideFrames::readU8(r);
    // An opcode above 2 keeps the default `Op::close` and reads no operands, so the byte after it
    // is the next command's opcode.
    std::size_t operands = 0;
    if (op == 0 || op == 1) {
        command.op = static_cast<Op>(op);
        operands = 2;
    } else if (op == 2) {
        command.op = Op::curve;
        operands = 6;
    }
    for (std::size_t i = 0; i < operands; ++i) command.v[i] = GuideFrames::readF32(r);
    return command;
}

GuideFrames::Clip readClip(Reader& r) {
    GuideFrames::Clip clip;
    clip.path = GuideFrames::readU16(r);
    clip.matrix = readMatrix(r);
    return clip;
}

GuideFrames::Elem readElem(Reader& r) {
    GuideFrames::Elem elem;
    elem.path = GuideFrames::readU16(r);
    elem.matrix = readMatrix(r);
    elem.fill = GuideFrames::readU8(r);
    elem.stroke = GuideFrames::readU8(r);
    elem.strokeWidth = GuideFrames::readF32(r);
    elem.flags = GuideFrames::readU8(r);
    elem.strokeAlpha = GuideFrames::readU8(r) / 255.0;
    elem.depth = GuideFrames::readU8(r);
    return elem;
}

/// Upper bound for reserving `count` records of `size` bytes from what is left, so that a
/// large count in a short file allocates nothing much.
std::size_t affordable(const Reader& r, std::size_t count, std::size_t size) {
    // The comparison keeps the unsigned subtraction from wrapping. With 100 bytes left and 2-byte
    // records, a stored count of 65535 reserves room for only 50.
    const std::size_t left = r.bytes.size() > r.cursor ? r.bytes.size() - r.cursor : 0;
    return std::min(count, left / size);
}

bool indicesInRange(const GuideFrames& g) {
    const auto colourOk = [&](int index) {
        // `none` is 255 and a palette holds at most 255 entries, its count being one byte, so
        // `none` never collides with a real index.
        return index == GuideFrames::Elem::none || static_cast<std::size_t>(index) < g.palette.size();
    };
    for (const GuideFrames::Frame& frame : g.frames) {
        for (const GuideFrames::Clip& clip : frame.clips) {
            if (clip.path >= g.paths.size()) return false;
        }
        for (const GuideFrames::Elem& elem : frame.elems) {
            if (elem.path >= g.paths.size() || !colourOk(elem.fill) || !colourOk(elem.stroke)) return false;
            // Depth comes from an unsigned byte, so only the upper bound needs a test.
            if (elem.depth > static_cast<int>(frame.clips.size())) return false;
        }
    }
    return true;
}

}  // namespace

GuideFrames::Matrix GuideFrames::Matrix::operator*(const Matrix& inner) const {
    // With this = scale 2 and offset (0, 100), and `inner` = offset (10, 5), the result has tx = 2
    // × 10 + 0 = 20 and ty = 2 × 5 + 100 = 110.
    return {a * inner.a + c * inner.b,
            b * inner.a + d * inner.b,
            a * inner.c + c * inner.d,
            b * inner.c + d * inner.d,
            a * inner.tx + c * inner.ty + tx,
            b * inner.tx + d * inner.ty + ty};
}

const GuideFrames* GuideFrames::shared() {
    static const std::optional<GuideFrames> instance = init();
    return instance ? &*instance : nullptr;
}

std::optional<GuideFrames> GuideFrames::init() { return init(guideDataChunks()); }

std::optional<GuideFrames> GuideFrames::init(std::span<const std::string_view> chunks) {
    std::string text;
    std::size_t length = 0;
    // Summing the sizes first lets the text be built in a single allocation.
    for (const std::string_view chunk : chunks) length += chunk.size();
    text.reserve(length);
    for (const std::string_view chunk : chunks) text += chunk;

    const std::optional<Bytes> compressed = base64Decode(text);
    if (!compressed) return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes = inflateRaw(*compressed);
    if (!bytes) return std::nullopt;
    return parse(*bytes);
}

std::optional<GuideFrames> GuideFrames::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMinimumSize || !checkMagic(bytes)) return std::nullopt;

    // Starts behind the four magic letters and the version byte; width, height, fps and the path
    // count then fill bytes 5 to 12.
    Reader r{.bytes = bytes, .cursor = 5};
    GuideFrames g;
    g.width = readU16(r);
    g.height = readU16(r);
    g.fps = readU16(r);

    const std::size_t pathCount = readU16(r);
    // A path takes at least 2 bytes, its command count, even when it is empty.
    g.paths.reserve(affordable(r, pathCount, 2));
    for (std::size_t p = 0; p < pathCount; ++p) {
        Path path;
        const std::size_t commands = readU16(r);
        if (r.shortRead) return std::nullopt;
        for (std::size_t i = 0; i < commands; ++i) {
            path.push_back(readCommand(r));
            // Tested after every command: past the end, reads keep returning 0, which is a valid
            // `move` opcode, so a truncated path would otherwise fill up with made-up commands.
            if (r.shortRead) return std::nullopt;
        }
        g.paths.push_back(std::move(path));
    }

    const std::size_t entries = readU8(r);
    for (std::size_t i = 0; i < entries; ++i) {
        Entry entry;
        entry.role = readU8(r);
        entry.r = readU8(r) / 255.0;
        entry.g = readU8(r) / 255.0;
        entry.b = readU8(r) / 255.0;
        entry.mix = readU8(r) / 255.0;
        if (r.shortRead) return std::nullopt;
        g.palette.push_back(entry);
    }

    const std::size_t frameCount = readU16(r);
    // The smallest frame is two clips and the element count: 53 bytes.
    g.frames.reserve(affordable(r, frameCount, 2 * kClipSize + 1));
    for (std::size_t f = 0; f < frameCount; ++f) {
        Frame frame;
        // Both clips are stored in every frame with no count before them, even if no element uses
        // them.
        for (Clip& clip : frame.clips) {
            clip = readClip(r);
            if (r.shortRead) return std::nullopt;
        }
        const std::size_t elems = readU8(r);
        frame.elems.reserve(affordable(r, elems, kElemSize));
        for (std::size_t e = 0; e < elems; ++e) {
            frame.elems.push_back(readElem(r));
            if (r.shortRead) return std::nullopt;
        }
        // Needed for a missing element count: it reads as 0, so the loop above and its own test
        // never run.
        if (r.shortRead) return std::nullopt;
        g.frames.push_back(std::move(frame));
    }

    // The flag is tested again because a cut-off frame count can leave the frame loop without a
    // single pass.
    if (r.shortRead || g.frames.empty() || !(g.fps > 0) || !indicesInRange(g)) return std::nullopt;
    return g;
}

std::uint8_t GuideFrames::readU8(Reader& reader) {
    if (reader.cursor >= reader.bytes.size()) {
        reader.shortRead = true;
        return 0;
    }
    return reader.bytes[reader.cursor++];
}

std::uint16_t GuideFrames::readU16(Reader& reader) {
    // Two separate statements fix the order of the reads; bytes 0x34, 0x12 give 0x1234.
    const std::uint16_t low = readU8(reader);
    const std::uint16_t high = readU8(reader);
    return static_cast<std::uint16_t>(low | (high << 8));
}

double GuideFrames::readF32(Reader& reader) {
    // Comparing the remaining length avoids the overflow that `cursor + 4` could have, and the
    // first test keeps the subtraction from wrapping.
    if (reader.cursor > reader.bytes.size() || reader.bytes.size() - reader.cursor < 4) {
        reader.shortRead = true;
        return 0;
    }
    const std::uint8_t* p = reader.bytes.data() + reader.cursor;
    reader.cursor += 4;
    const std::uint32_t bits = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                               (std::uint32_t{p[3]} << 24);
    // Reinterprets the bits instead of converting the number: bytes 00 00 80 3F form 0x3F800000,
    // which is 1.0.
    return std::bit_cast<float>(bits);
}

bool GuideFrames::checkMagic(std::span<const std::uint8_t> bytes) {
    constexpr std::array<std::uint8_t, 5> magic{'K', 'V', 'G', 'A', 1};
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

std::vector<Color> GuideFrames::paletteColors(const GuideColors& colors, const Color& brand) const {
    const Color accent = colors.accent.value_or(brand);
    const auto tint = [&](double mix) {
        // Blends each channel from white towards the accent: a channel of 0.2 at mix 0.5 becomes 1
        // − 0.8 × 0.5 = 0.6.
        return Color::srgb(1 + (accent.red - 1) * mix, 1 + (accent.green - 1) * mix, 1 + (accent.blue - 1) * mix);
    };
    std::vector<Color> out;
    out.reserve(palette.size());
    // Each entry adds exactly one colour, in order, because elements' `fill` and `stroke` index
    // the result by palette position.
    for (const Entry& entry : palette) {
        switch (entry.role) {
            case 1: out.push_back(accent); break;
            case 2: out.push_back(colors.skin); break;
            case 3: out.push_back(colors.ink); break;
            case 4: out.push_back(colors.face); break;
            case 5: out.push_back(colors.track); break;
            case 6: out.push_back(tint(entry.mix)); break;
            default: out.push_back(Color::srgb(entry.r, entry.g, entry.b)); break;
        }
    }
    return out;
}

}  // namespace kestrovan
