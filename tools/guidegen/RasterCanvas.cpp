/*
 * Draws guide frames in software and saves them as PNG. Paths are flattened to polylines, strokes
 * become sets of polygons, and both are mapped into pixels and turned into a coverage mask that
 * `paint` blends into a float RGB buffer. Each clip on the stack already includes the ones below
 * it, so painting reads just the top one. `image()` rounds the buffer to bytes, and the sheet and
 * PNG functions work on those finished images.
 */
#include "tools/guidegen/RasterCanvas.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

namespace kestrovan::guidegen {
namespace {

using Op = GuideFrames::Command::Op;
using XY = std::pair<double, double>;

// Curves and discs are split before the transform, so these counts stay the same however large a
// path is drawn.
constexpr int kCurveSteps = 24;
constexpr int kRoundSteps = 20;
constexpr int kSubScanlines = 5;

// When `closed` is set, the segment from the last point back to the first is implied, not stored.
struct Subpath {
    std::vector<XY> points;
    bool closed = false;
};

/// The path as polylines in its own units.
std::vector<Subpath> flatten(const GuideFrames::Path& path) {
    std::vector<Subpath> subs;
    XY start{0, 0};
    XY current{0, 0};
    const auto open = [&]() -> Subpath& {
        // After a close, further drawing needs a new subpath; it begins at `current`, which the
        // close has put back at the subpath's start.
        if (subs.empty() || subs.back().closed) subs.push_back({{current}, false});
        return subs.back();
    };
    for (const GuideFrames::Command& c : path) {
        switch (c.op) {
            case Op::move:
                current = start = {c.v[0], c.v[1]};
                subs.push_back({{current}, false});
                break;
            case Op::line:
                current = {c.v[0], c.v[1]};
                open().points.push_back(current);
                break;
            case Op::curve: {
                Subpath& sub = open();
                const XY p0 = current;
                // Starts at 1 because p0 is already in the subpath; the last step has t = 1 and
                // lands on the end point.
                for (int i = 1; i <= kCurveSteps; ++i) {
                    const double t = static_cast<double>(i) / kCurveSteps;
                    const double u = 1 - t;
                    const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
                    sub.points.push_back({w0 * p0.first + w1 * c.v[0] + w2 * c.v[2] + w3 * c.v[4],
                                          w0 * p0.second + w1 * c.v[1] + w2 * c.v[3] + w3 * c.v[5]});
                }
                current = {c.v[4], c.v[5]};
                break;
            }
            case Op::close:
                if (!subs.empty() && !subs.back().closed) subs.back().closed = true;
                current = start;
                break;
        }
    }
    for (Subpath& sub : subs) {  // drop repeated points
        std::vector<XY> kept;
        for (const XY& p : sub.points) {
            // Stroking divides by the length of each segment, so no two neighbouring points may
            // coincide.
            if (kept.empty() || std::hypot(p.first - kept.back().first, p.second - kept.back().second) > 1e-9) {
                kept.push_back(p);
            }
        }
        // The implied closing segment must not have zero length either: a square drawn with a line
        // back to its start has five points here and keeps four.
        if (sub.closed && kept.size() > 1 &&
            std::hypot(kept.front().first - kept.back().first, kept.front().second - kept.back().second) <= 1e-9) {
            kept.pop_back();
        }
        sub.points = std::move(kept);
    }
    return subs;
}

// Shoelace formula; the sign tells the winding. (0,0), (1,0), (1,1), (0,1) gives +1, and the
// reverse order -1.
double signedArea(const std::vector<XY>& poly) {
    double area = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const XY& p = poly[i];
        const XY& q = poly[(i + 1) % poly.size()];
        area += p.first * q.second - q.first * p.second;
    }
    return area / 2;
}

/// Every polygon wound the same way, so that the non-zero rule gives their union.
void addOriented(std::vector<std::vector<XY>>& out, std::vector<XY> poly) {
    // Overlapping pieces with opposite windings would add up to 0 and leave a hole.
    if (signedArea(poly) < 0) std::reverse(poly.begin(), poly.end());
    out.push_back(std::move(poly));
}

std::vector<XY> disc(XY c, double r) {
    std::vector<XY> poly;
    for (int i = 0; i < kRoundSteps; ++i) {
        const double a = 2 * std::numbers::pi * i / kRoundSteps;
        poly.push_back({c.first + r * std::cos(a), c.second + r * std::sin(a)});
    }
    return poly;
}

/// The stroke's outline as polygons in path units.
std::vector<std::vector<XY>> strokePolygons(const std::vector<Subpath>& subs, const GuideStroke& pen) {
    std::vector<std::vector<XY>> out;
    const double hw = pen.width / 2;
    for (const Subpath& sub : subs) {
        const std::vector<XY>& p = sub.points;
        const std::size_t n = p.size();
        if (n < 2) {
            // A lone point has no direction, so it shows as a dot with round caps and not at all
            // without them.
            if (n == 1 && pen.roundCap) addOriented(out, disc(p[0], hw));
            continue;
        }
        const std::size_t segments = sub.closed ? n : n - 1;
        // The normal of segment i, scaled to half the pen width: for (0,0) to (3,4) and width 2 it
        // is (-0.8, 0.6). The modulo lets the last segment of a closed subpath end at point 0.
        const auto normal = [&](std::size_t i) {
            const XY& a = p[i % n];
            const XY& b = p[(i + 1) % n];
            const double len = std::hypot(b.first - a.first, b.second - a.second);
            return XY{-(b.second - a.second) / len * hw, (b.first - a.first) / len * hw};
        };
        for (std::size_t i = 0; i < segments; ++i) {
            const XY& a = p[i];
            const XY& b = p[(i + 1) % n];
            const XY m = normal(i);
            addOriented(out, {{a.first + m.first, a.second + m.second},
                              {b.first + m.first, b.second + m.second},
                              {b.first - m.first, b.second - m.second},
                              {a.first - m.first, a.second - m.second}});
        }
        // Joins at the vertices between two segments.
        const std::size_t firstJoin = sub.closed ? 0 : 1;
        // The two ends of an open subpath have no join; they are left to the caps.
        const std::size_t lastJoin = sub.closed ? n : n - 1;
        for (std::size_t v = firstJoin; v < lastJoin; ++v) {
            const XY& c = p[v];
            if (pen.roundJoin) {
                addOriented(out, disc(c, hw));
                continue;
            }
            // For vertex 0 of a closed subpath the incoming segment is n - 1.
            const XY m0 = normal((v + n - 1) % n);
            const XY m1 = normal(v);
            const double cross = m0.first * m1.second - m0.second * m1.first;
            // Parallel normals, as on a straight run, leave no wedge to fill.
            if (std::abs(cross) < 1e-12) continue;
            // Going right and then down the screen, the normals are (0, hw) and (-hw, 0) and the
            // cross product is positive; side -1 picks (0, -hw) and (hw, 0), outside the corner.
            const double side = cross > 0 ? -1 : 1;  // the outer side of the turn
            const XY o0{c.first + side * m0.first, c.second + side * m0.second};
            const XY o1{c.first + side * m1.first, c.second + side * m1.second};
            const double cosTheta = (m0.first * m1.first + m0.second * m1.second) / (hw * hw);
            // This is 1 / cos(half the turn), from the half-angle identity: 1.414 for a right
            // angle. The floor avoids dividing by zero as the turn nears a full reversal.
            const double miterRatio = 1 / std::sqrt(std::max((1 + cosTheta) / 2, 1e-12));
            if (miterRatio <= pen.miterLimit) {
                // The tip lies along the average of the two normals, at `reach` from the vertex.
                const XY mid{(m0.first + m1.first) / 2, (m0.second + m1.second) / 2};
                const double len = std::hypot(mid.first, mid.second);
                const double reach = hw * miterRatio;
                const XY tip{c.first + side * mid.first / len * reach, c.second + side * mid.second / len * reach};
                addOriented(out, {c, o0, tip, o1});
            } else {
                // Beyond the limit the corner is cut off by a bevel.
                addOriented(out, {c, o0, o1});
            }
        }
        if (!sub.closed && pen.roundCap) {
            addOriented(out, disc(p.front(), hw));
            addOriented(out, disc(p.back(), hw));
        }
    }
    return out;
}

// A mirroring matrix reverses the winding of every polygon alike, so pieces that agreed before
// still agree and their union holds.
std::vector<std::vector<XY>> transformed(std::vector<std::vector<XY>> polys, const GuideFrames::Matrix& m) {
    for (auto& poly : polys) {
        // Both coordinates are computed before `p` is assigned, so `mapY` still gets the old x.
        for (XY& p : poly) p = {m.mapX(p.first, p.second), m.mapY(p.first, p.second)};
    }
    return polys;
}

std::vector<std::vector<XY>> fillPolygons(const GuideFrames::Path& path, const GuideFrames::Matrix& m) {
    std::vector<std::vector<XY>> polys;
    for (Subpath& sub : flatten(path)) {
        // Fewer than three points enclose no area. Open subpaths are filled as if closed, since
        // `coverage` joins each last point to its first.
        if (sub.points.size() >= 3) polys.push_back(std::move(sub.points));
    }
    return transformed(std::move(polys), m);
}

std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

// Rows run from the top with three bytes per pixel: in an image 10 wide, (2, 1) starts at byte 36.
// Both coordinates must lie inside the image.
Color Image::at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return Color::srgb(rgb[i] / 255.0, rgb[i + 1] / 255.0, rgb[i + 2] / 255.0);
}

RasterCanvas::RasterCanvas(int width, int height, const Color& background)
    : width_(width), height_(height), rgb_(static_cast<std::size_t>(width * height) * 3) {
    for (std::size_t i = 0; i < rgb_.size(); i += 3) {
        rgb_[i] = static_cast<float>(background.red);
        rgb_[i + 1] = static_cast<float>(background.green);
        rgb_[i + 2] = static_cast<float>(background.blue);
    }
}

// Gives one value in 0..1 per pixel, by the non-zero rule. Horizontal coverage is measured exactly
// along each sub-scanline; vertical coverage comes from how many of the sub-scanlines in a row are
// hit.
std::vector<float> RasterCanvas::coverage(const std::vector<Polygon>& polygons) const {
    std::vector<float> mask(static_cast<std::size_t>(width_ * height_), 0.0f);
    // Stored with y0 < y1; `dir` remembers which way the polygon ran along the edge.
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    // Starts inverted, so that with no edges the row range is empty.
    double top = height_, bottom = 0;
    for (const Polygon& poly : polygons) {
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const auto& [x0, y0] = poly[i];
            const auto& [x1, y1] = poly[(i + 1) % poly.size()];
            // A horizontal edge crosses no sub-scanline, and the slope below would divide by its
            // zero height.
            if (y0 == y1) continue;
            edges.push_back(y0 < y1 ? Edge{x0, y0, x1, y1, 1} : Edge{x1, y1, x0, y0, -1});
            top = std::min({top, y0, y1});
            bottom = std::max({bottom, y0, y1});
        }
    }
    const int rowFrom = std::max(0, static_cast<int>(std::floor(top)));
    const int rowTo = std::min(height_, static_cast<int>(std::ceil(bottom)) + 1);
    std::vector<std::pair<double, int>> crossings;
    for (int row = rowFrom; row < rowTo; ++row) {
        float* line = mask.data() + static_cast<std::size_t>(row * width_);
        for (int s = 0; s < kSubScanlines; ++s) {
            // Samples the middle of each strip: row + 0.1, 0.3, 0.5, 0.7 and 0.9.
            const double y = row + (s + 0.5) / kSubScanlines;
            crossings.clear();
            for (const Edge& e : edges) {
                // The lower bound counts and the upper does not, so a vertex shared by two edges
                // on one side is crossed once, not twice.
                if (y < e.y0 || y >= e.y1) continue;
                crossings.push_back({e.x0 + (e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0), e.dir});
            }
            std::sort(crossings.begin(), crossings.end());
            int winding = 0;
            for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
                winding += crossings[i].second;
                // Zero means the span up to the next crossing is outside.
                if (winding == 0) continue;
                const double xa = std::clamp(crossings[i].first, 0.0, static_cast<double>(width_));
                const double xb = std::clamp(crossings[i + 1].first, 0.0, static_cast<double>(width_));
                if (xb <= xa) continue;
                const int ia = static_cast<int>(xa);
                const int ib = static_cast<int>(xb);
                constexpr float share = 1.0f / kSubScanlines;
                // A span from 1.25 to 3.5 adds 0.75 of a share to pixel 1, a full share to pixel 2
                // and half a share to pixel 3; one within a single pixel adds just its width.
                if (ia == ib) {
                    line[ia] += static_cast<float>(xb - xa) * share;
                    continue;
                }
                line[ia] += static_cast<float>(ia + 1 - xa) * share;
                for (int x = ia + 1; x < ib; ++x) line[x] += share;
                // After clamping, `ib` can equal the width, which is past the end of the row.
                if (ib < width_) line[ib] += static_cast<float>(xb - ib) * share;
            }
        }
    }
    // Adding up shares in floating point can end slightly above 1.
    for (float& v : mask) v = std::min(v, 1.0f);
    return mask;
}

void RasterCanvas::paint(const std::vector<float>& mask, const Color& color, double opacity) {
    const std::vector<float>* clip = clips_.empty() ? nullptr : &clips_.back();
    const auto alpha = static_cast<float>(color.opacity * opacity);
    for (std::size_t i = 0; i < mask.size(); ++i) {
        float a = mask[i] * alpha;
        if (clip) a *= (*clip)[i];
        if (a <= 0) continue;
        float* px = rgb_.data() + i * 3;
        px[0] += (static_cast<float>(color.red) - px[0]) * a;
        px[1] += (static_cast<float>(color.green) - px[1]) * a;
        px[2] += (static_cast<float>(color.blue) - px[2]) * a;
    }
}

void RasterCanvas::pushClip(std::size_t, const GuideFrames::Path& path, const GuideFrames::Matrix& transform) {
    std::vector<float> mask = coverage(fillPolygons(path, transform));
    if (!clips_.empty()) {
        // Multiplying keeps soft edges: two clips that each half cover a pixel leave a quarter of
        // it.
        for (std::size_t i = 0; i < mask.size(); ++i) mask[i] *= clips_.back()[i];
    }
    clips_.push_back(std::move(mask));
}

void RasterCanvas::popClip() {
    // A pop without a matching push does nothing.
    if (!clips_.empty()) clips_.pop_back();
}

void RasterCanvas::fill(std::size_t, const GuideFrames::Path& path, const GuideFrames::Matrix& transform,
                        const Color& color) {
    paint(coverage(fillPolygons(path, transform)), color, 1);
}

void RasterCanvas::stroke(std::size_t, const GuideFrames::Path& path, const GuideFrames::Matrix& transform,
                          const GuideStroke& pen) {
    // Written as a negation so that a NaN width is turned away too.
    if (!(pen.width > 0)) return;
    // The outline is built in path units and then transformed, so the matrix scales and skews the
    // pen along with the path.
    paint(coverage(transformed(strokePolygons(flatten(path), pen), transform)), pen.color, pen.opacity);
}

Image RasterCanvas::image() const {
    Image out{width_, height_, std::vector<std::uint8_t>(rgb_.size())};
    // Rounding waits until here, so that layers painted over each other do not pile up rounding
    // errors.
    for (std::size_t i = 0; i < rgb_.size(); ++i) out.rgb[i] = toByte(rgb_[i]);
    return out;
}

Image renderFrame(const GuideFrames& frames, int frame, const std::vector<Color>& palette, int width, int height,
                  const Color& background) {
    RasterCanvas canvas(width, height, background);
    drawGuideFrame(frames, frame, palette, width, height, canvas);
    return canvas.image();
}

// Places the images in one row, aligned at the top, with `gap` around and between them. Two of 100
// × 50 with a gap of 10 give a sheet of 230 × 70; an empty list gives one with no pixels.
Image contactSheet(const std::vector<Image>& images, int gap, const Color& background) {
    Image sheet;
    for (const Image& image : images) {
        sheet.width += image.width + gap;
        sheet.height = std::max(sheet.height, image.height + 2 * gap);
    }
    sheet.width += gap;
    sheet.rgb.resize(static_cast<std::size_t>(sheet.width * sheet.height) * 3);
    for (std::size_t i = 0; i < sheet.rgb.size(); i += 3) {
        sheet.rgb[i] = toByte(background.red);
        sheet.rgb[i + 1] = toByte(background.green);
        sheet.rgb[i + 2] = toByte(background.blue);
    }
    int left = gap;
    for (const Image& image : images) {
        for (int y = 0; y < image.height; ++y) {
            std::copy_n(image.rgb.begin() + static_cast<std::ptrdiff_t>(y * image.width * 3), image.width * 3,
                        sheet.rgb.begin() + static_cast<std::ptrdiff_t>(((y + gap) * sheet.width + left) * 3));
        }
        left += image.width + gap;
    }
    return sheet;
}

bool writePng(const Image& image, const std::string& path) {
    // PNG stores its integers with the most significant byte first.
    const auto be32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        be32(png, static_cast<std::uint32_t>(data.size()));
        // The checksum covers the type and the data but not the length, so its start is noted
        // after the length is written.
        const std::size_t typeAt = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        const uLong crc = crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt));
        be32(png, static_cast<std::uint32_t>(crc));
    };

    std::vector<std::uint8_t> header;
    be32(header, static_cast<std::uint32_t>(image.width));
    be32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    chunk("IHDR", header);

    std::vector<std::uint8_t> raw;  // each row after a "no filter" byte
    const auto rowBytes = static_cast<std::size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const auto from = image.rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rowBytes);
        raw.insert(raw.end(), from, from + static_cast<std::ptrdiff_t>(rowBytes));
    }
    // An upper bound for the buffer; `compress2` replaces it with the size actually used, and the
    // buffer is cut to that.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;
    packed.resize(packedSize);
    chunk("IDAT", packed);
    chunk("IEND", {});

    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // A file that could not be opened also fails the write, so this one check covers both.
    return static_cast<bool>(file);
}

}  // namespace kestrovan::guidegen
