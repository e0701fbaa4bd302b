#include "tools/guidegen/KvgaWriter.h"

#include "KestrovanLive/platform/compression/RawDeflate.h"
#include "KestrovanLive/platform/value/Base64.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace kestrovan::guidegen {
namespace {

class ByteWriter {
public:
    void u8(std::uint64_t v, const char* what) {
        if (v > 0xff) throw std::invalid_argument(std::string("KVGA: too large for a byte: ") + what);
        out_.push_back(static_cast<std::uint8_t>(v));
    }
    void u16(std::uint64_t v, const char* what) {
        if (v > 0xffff) throw std::invalid_argument(std::string("KVGA: too large for 16 bits: ") + what);
        out_.push_back(static_cast<std::uint8_t>(v & 0xff));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void f32(double v) {
        const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
        for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    /// A value in 0..1 as a byte (v × 255, rounded).
    void unit(double v, const char* what) {
        if (!(v >= 0 && v <= 1)) throw std::invalid_argument(std::string("KVGA: outside 0..1: ") + what);
        u8(static_cast<std::uint64_t>(std::lround(v * 255)), what);
    }
    void matrix(const GuideFrames::Matrix& m) {
        for (const double v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) f32(v);
    }
    void size(double v, const char* what) {
        if (!(v >= 0 && v <= 0xffff) || v != std::floor(v)) throw std::invalid_argument(std::string("KVGA: ") + what);
        u16(static_cast<std::uint64_t>(v), what);
    }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

}  // namespace

std::vector<std::uint8_t> encodeKvga(const GuideFrames& g) {
    ByteWriter w;
    for (const char c : {'K', 'V', 'G', 'A'}) w.u8(static_cast<std::uint8_t>(c), "magic");
    w.u8(1, "version");
    w.size(g.width, "width");
    w.size(g.height, "height");
    w.size(g.fps, "fps");

    w.u16(g.paths.size(), "path count");
    for (const GuideFrames::Path& path : g.paths) {
        w.u16(path.size(), "command count");
        for (const GuideFrames::Command& command : path) {
            const auto op = static_cast<std::uint8_t>(command.op);
            w.u8(op, "opcode");
            const int operands = op == 0 || op == 1 ? 2 : op == 2 ? 6 : 0;
            for (int i = 0; i < operands; ++i) w.f32(command.v[static_cast<std::size_t>(i)]);
        }
    }

    w.u8(g.palette.size(), "palette size");
    for (const GuideFrames::Entry& e : g.palette) {
        if (e.role < 0) throw std::invalid_argument("KVGA: negative role");
        w.u8(static_cast<std::uint64_t>(e.role), "role");
        w.unit(e.r, "red");
        w.unit(e.g, "green");
        w.unit(e.b, "blue");
        w.unit(e.mix, "mix");
    }

    const auto colour = [&](int index, const char* what) {
        if (index != GuideFrames::Elem::none && (index < 0 || static_cast<std::size_t>(index) >= g.palette.size())) {
            throw std::invalid_argument(std::string("KVGA: no such palette entry for ") + what);
        }
        w.u8(static_cast<std::uint64_t>(index), what);
    };
    const auto path = [&](std::size_t index) {
        if (index >= g.paths.size()) throw std::invalid_argument("KVGA: no such path");
        w.u16(index, "path index");
    };
    w.u16(g.frames.size(), "frame count");
    for (const GuideFrames::Frame& frame : g.frames) {
        for (const GuideFrames::Clip& clip : frame.clips) {
            path(clip.path);
            w.matrix(clip.matrix);
        }
        w.u8(frame.elems.size(), "element count");
        for (const GuideFrames::Elem& e : frame.elems) {
            path(e.path);
            w.matrix(e.matrix);
            colour(e.fill, "fill");
            colour(e.stroke, "stroke");
            w.f32(e.strokeWidth);
            if (e.flags < 0) throw std::invalid_argument("KVGA: negative flags");
            w.u8(static_cast<std::uint64_t>(e.flags), "flags");
            w.unit(e.strokeAlpha, "stroke alpha");
            if (e.depth < 0 || e.depth > 2) throw std::invalid_argument("KVGA: depth beyond the two clips");
            w.u8(static_cast<std::uint64_t>(e.depth), "depth");
        }
    }
    return w.take();
}

std::vector<std::string> embeddedChunks(const std::vector<std::uint8_t>& kvga) {
    const std::string text = base64Encode(deflateRaw(kvga));
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < text.size(); at += kChunkLength) chunks.push_back(text.substr(at, kChunkLength));
    return chunks;
}

std::string embeddedSource(const std::vector<std::string>& chunks, std::size_t kvgaSize) {
    std::size_t characters = 0;
    for (const std::string& chunk : chunks) characters += chunk.size();
    std::string out;
    out += "// Written by tools/guidegen (build target guide_data); do not edit.\n";
    out += "// " + std::to_string(chunks.size()) + " chunks, " + std::to_string(characters) +
           " characters of base64: raw DEFLATE of " + std::to_string(kvgaSize) + " bytes of \"KVGA\" data.\n";
    out += "#include \"KestrovanLive/guide/GuideData.h\"\n\n";
    out += "#include <array>\n\n";
    out += "namespace kestrovan {\nnamespace {\n\n";
    out += "using namespace std::string_view_literals;\n\n";
    out += "constexpr std::array<std::string_view, " + std::to_string(chunks.size()) + "> kChunks{\n";
    for (const std::string& chunk : chunks) out += "    \"" + chunk + "\"sv,\n";
    out += "};\n\n}  // namespace\n\n";
    out += "std::span<const std::string_view> guideDataChunks() { return kChunks; }\n\n";
    out += "}  // namespace kestrovan\n";
    return out;
}

}  // namespace kestrovan::guidegen
