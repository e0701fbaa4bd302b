#pragma once
// The head-movement guide animation, decoded once per process from the "KVGA" bytes that
// the library embeds: the drawing's size and frame rate, a table of paths, a palette of
// colour roles and the frames, each two clip paths and a list of drawn elements.

#include "KestrovanLive/shared/Color.h"
#include "KestrovanLive/shared/GuideColors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrovan {

/// One immutable animation. Everything the drawing needs is decoded here; a frame is
/// looked up by index and drawn from the tables without further decoding.
struct GuideFrames {
    /// An affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
    struct Matrix {
        double a = 1;
        double b = 0;
        double c = 0;
        double d = 1;
        double tx = 0;
        double ty = 0;

        /// The transform that applies `inner` first and then this one.
        Matrix operator*(const Matrix& inner) const;
        double mapX(double x, double y) const { return a * x + c * y + tx; }
        double mapY(double x, double y) const { return b * x + d * y + ty; }
        bool operator==(const Matrix&) const = default;
    };

    /// One path command. `v` holds the operands in stored order; what an opcode does not
    /// use stays 0.
    struct Command {
        enum class Op : std::uint8_t {
            move = 0,   ///< v[0..1]: to (x, y)
            line = 1,   ///< v[0..1]: to (x, y)
            curve = 2,  ///< v[0..5]: cubic to (x, y) = (v[4], v[5]) with controls (v[0], v[1]) and (v[2], v[3])
            close = 3,  ///< closes the subpath; every stored opcode above 2 means this
        };
        Op op = Op::close;
        std::array<double, 6> v{};
        bool operator==(const Command&) const = default;
    };
    using Path = std::vector<Command>;

    /// A colour entry. `role` 1 to 6 takes its colour from the host (see `paletteColors`);
    /// any other role is the fixed colour (r, g, b). All four values lie in 0..1.
    struct Entry {
        int role = 0;
        double r = 0;
        double g = 0;
        double b = 0;
        double mix = 0;
        bool operator==(const Entry&) const = default;
    };

    /// A clip: the path `path` of the table, placed by `matrix` in drawing space.
    struct Clip {
        std::size_t path = 0;
        Matrix matrix;
        bool operator==(const Clip&) const = default;
    };

    /// A drawn element: the path `path` placed by `matrix`, filled and/or stroked.
    struct Elem {
        /// `fill` or `stroke` when the element has none.
        static constexpr int none = 255;

        std::size_t path = 0;
        Matrix matrix;
        /// Palette index of the fill, or `none`.
        int fill = none;
        /// Palette index of the stroke, or `none`.
        int stroke = none;
        /// In path units (the pen is transformed with the path).
        double strokeWidth = 0;
        /// Bit 0: round line cap, else butt. Bit 1: round line join, else miter.
        int flags = 0;
        /// Opacity of the stroke, 0..1.
        double strokeAlpha = 1;
        /// How many of the frame's clips apply: 0, 1 (the first) or 2 (both).
        int depth = 0;

        bool roundCap() const { return (flags & 1) != 0; }
        bool roundJoin() const { return (flags & 2) != 0; }
        bool operator==(const Elem&) const = default;
    };

    /// One frame: exactly two clips and the elements in drawing order.
    struct Frame {
        std::array<Clip, 2> clips;
        std::vector<Elem> elems;
        bool operator==(const Frame&) const = default;
    };

    /// Drawing size in drawing units.
    double width = 0;
    double height = 0;
    /// Frames per second of the animation's own timeline.
    double fps = 0;
    std::vector<Path> paths;
    std::vector<Entry> palette;
    std::vector<Frame> frames;

    bool operator==(const GuideFrames&) const = default;

    /// The process-wide animation, decoded from the embedded data on first use (safe
    /// against concurrent first use). Null when the data did not decode; it is never
    /// retried. The object lives, unchanged, until the process ends.
    static const GuideFrames* shared();

    /// Decodes the embedded data. No value on any failure (silently).
    static std::optional<GuideFrames> init();

    /// Decodes base64 text given as chunks that are joined with no separator: strict
    /// standard base64 of a raw DEFLATE stream of "KVGA" bytes. No value when the text is
    /// not base64, the stream does not inflate, or `parse` fails.
    static std::optional<GuideFrames> init(std::span<const std::string_view> chunks);

    /// Parses inflated "KVGA" bytes. No value (and nothing partial) when there are fewer
    /// than 14 bytes, the magic or version is wrong, any record is cut short, there are
    /// no frames, fps is 0, or an index or depth is out of range. Bytes after the last
    /// frame are ignored.
    static std::optional<GuideFrames> parse(std::span<const std::uint8_t> bytes);

    /// A cursor over inflated bytes with the short-read flag that every read shares.
    struct Reader {
        std::span<const std::uint8_t> bytes;
        std::size_t cursor = 0;
        /// Set by a read that would pass the end; never cleared by a read.
        bool shortRead = false;
    };
    /// One byte; past the end: 0 and the flag.
    static std::uint8_t readU8(Reader& reader);
    /// Two bytes, low byte first; a missing byte reads as 0 and sets the flag.
    static std::uint16_t readU16(Reader& reader);
    /// A little-endian IEEE-754 single, widened. With fewer than four bytes left: 0, the
    /// flag, and the cursor stays where it was.
    static double readF32(Reader& reader);

    /// True when the first five bytes are exactly "KVGA" and the version byte 1.
    static bool checkMagic(std::span<const std::uint8_t> bytes);

    /// One colour per palette entry, from the host's guide colours. With A the accent (or
    /// `brand` when there is none): role 1 is A, 2 skin, 3 ink, 4 face, 5 track, 6 the tint
    /// 1 + (A − 1) × mix per channel (white at mix 0, A at mix 1, opaque), and any other
    /// role the entry's own (r, g, b), opaque.
    std::vector<Color> paletteColors(const GuideColors& colors, const Color& brand) const;
};

}  // namespace kestrovan
