#pragma once
// A small, valid "KVGA" file written byte by byte, with knobs for damaging it and the
// offsets of places worth cutting it at.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan::testing {

struct KvgaFixture {
    // Knobs.
    std::string magic = "KVGA";
    std::uint8_t version = 1;
    std::uint16_t fps = 60;
    std::uint16_t frameCount = 2;
    std::uint16_t clipPath = 0;
    std::uint16_t elemPath = 1;
    std::uint8_t fill = 0;
    std::uint8_t stroke = 255;
    std::uint8_t depth = 2;
    /// Opcodes of the second path's extra commands, each written with no operands.
    std::vector<std::uint8_t> closeOpcodes{3};
    std::vector<std::uint8_t> trailing;

    // Offsets, filled in by bytes().
    /// The 13-byte header and one byte of the first path record.
    std::size_t headerEnd = 0;
    std::size_t insideCommand = 0;
    std::size_t insidePalette = 0;
    std::size_t insideClip = 0;
    std::size_t insideElem = 0;

    /// Paths: 0 a triangle, 1 a line and the close opcodes, 2 empty. Palette: two entries.
    /// Each frame: two clips of `clipPath`, two elements (depth 0, then `depth`).
    std::vector<std::uint8_t> bytes() {
        out.clear();
        for (const char c : magic) out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(version);
        u16(334);
        u16(364);
        u16(fps);
        u16(3);  // paths
        headerEnd = out.size() + 1;

        u16(4);
        out.push_back(0);
        f32(0);
        f32(0);
        out.push_back(1);
        insideCommand = out.size() + 5;
        f32(10);
        f32(0);
        out.push_back(2);
        for (const float v : {10.f, 5.f, 5.f, 10.f, 0.f, 10.f}) f32(v);
        out.push_back(3);

        u16(static_cast<std::uint16_t>(2 + closeOpcodes.size()));
        out.push_back(0);
        f32(1);
        f32(2);
        out.push_back(1);
        f32(3);
        f32(4);
        for (const std::uint8_t op : closeOpcodes) out.push_back(op);

        u16(0);

        out.push_back(2);  // palette
        for (const std::uint8_t v : {2, 0, 0, 0, 0}) out.push_back(v);
        insidePalette = out.size() + 2;
        for (const std::uint8_t v : {0, 255, 51, 0, 255}) out.push_back(v);

        u16(frameCount);
        for (std::uint16_t f = 0; f < frameCount; ++f) {
            for (int c = 0; c < 2; ++c) {
                if (f == 0 && c == 1) insideClip = out.size() + 9;
                u16(clipPath);
                matrix(1 + c);
            }
            out.push_back(2);
            elem(0, 0, 255, 1, 0);
            if (f == 0) insideElem = out.size() + 30;
            elem(elemPath, fill, stroke, 3, depth);
        }
        out.insert(out.end(), trailing.begin(), trailing.end());
        return out;
    }

private:
    void u16(std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xff));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void f32(float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(bits >> s));
    }
    void matrix(float scale) {
        for (const float v : {scale, 0.f, 0.f, scale, 7.f, 8.f}) f32(v);
    }
    void elem(std::uint16_t path, std::uint8_t fillIndex, std::uint8_t strokeIndex, std::uint8_t flags,
              std::uint8_t elemDepth) {
        u16(path);
        matrix(1);
        out.push_back(fillIndex);
        out.push_back(strokeIndex);
        f32(2.5f);
        out.push_back(flags);
        out.push_back(51);  // stroke alpha 0.2
        out.push_back(elemDepth);
    }

    std::vector<std::uint8_t> out;
};

}  // namespace kestrovan::testing
