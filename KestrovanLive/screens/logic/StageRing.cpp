/*
 * Works out the geometry and the strokes of a ring that follows a rectangle's outline.
 * StageRingOutline lays its pieces out once, in the constructor, and answers queries by walking
 * them with a distance made from a fraction of the total length. The free functions deal only in
 * such fractions, colours and widths: ringStrokes asks ringDirectionStart whether to draw one
 * whole ring or separate halves, and passes each interval through ringSegments so that it may
 * cross the top centre.
 */
#include "KestrovanLive/screens/logic/StageRing.h"

#include "KestrovanLive/screens/logic/CaptureLook.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovan {

using Phase = LivenessController::Phase;

namespace {
constexpr double quarterTurn = std::numbers::pi / 2;
}

// The first bound on the radius is the smaller one up to a width of 248, the second beyond it.
// Below a width of 8 the first turns negative and the radius becomes 0.
StageRingOutline::StageRingOutline(RingRect rect) noexcept
    : rect_(rect), radius_(std::max(0.0, std::min(rect.width / 2 - 4, rect.width * 120 / 248))) {
    const double r = radius_;
    const double minX = rect.x;
    const double minY = rect.y;
    const double maxX = rect.x + rect.width;
    const double maxY = rect.y + rect.height;
    const double midX = rect.x + rect.width / 2;
    const auto line = [](RingPoint a, RingPoint b) {
        return Piece{false, a, b, 0, std::hypot(b.x - a.x, b.y - a.y)};
    };
    // An arc keeps its centre where a line keeps its start. Its angle grows along the piece, which
    // is clockwise because y points down.
    const auto arc = [r](RingPoint centre, double startAngle) {
        return Piece{true, centre, {}, startAngle, quarterTurn * r};
    };
    // A rectangle too short for its corners keeps the corners; the sides then have no length.
    const double sideTop = minY + r;
    // A 248 x 200 rectangle at the origin has r = 120, so sideTop is 120, sideBottom is max(120,
    // 80) = 120 and the bottom edge lies at 240.
    const double sideBottom = std::max(sideTop, maxY - r);
    pieces_ = {
        line({midX, minY}, {maxX - r, minY}),
        arc({maxX - r, minY + r}, -quarterTurn),
        line({maxX, sideTop}, {maxX, sideBottom}),
        arc({maxX - r, sideBottom}, 0),
        line({maxX - r, sideBottom + r}, {minX + r, sideBottom + r}),
        arc({minX + r, sideBottom}, quarterTurn),
        line({minX, sideBottom}, {minX, sideTop}),
        arc({minX + r, minY + r}, 2 * quarterTurn),
        line({minX + r, minY}, {midX, minY}),
    };
    for (const Piece& piece : pieces_) length_ += piece.length;
}

RingPoint StageRingOutline::pointOn(const Piece& piece, double distance) const noexcept {
    if (piece.arc) {
        const double angle = piece.startAngle + (radius_ > 0 ? distance / radius_ : 0);
        return {piece.start.x + radius_ * std::cos(angle), piece.start.y + radius_ * std::sin(angle)};
    }
    const double t = piece.length > 0 ? distance / piece.length : 0;
    return {piece.start.x + (piece.end.x - piece.start.x) * t, piece.start.y + (piece.end.y - piece.start.y) * t};
}

RingPoint StageRingOutline::pointAt(double fraction) const noexcept {
    double distance = std::clamp(fraction, 0.0, 1.0) * length_;
    for (const Piece& piece : pieces_) {
        if (distance <= piece.length) return pointOn(piece, distance);
        distance -= piece.length;
    }
    // Rounding in the repeated subtraction can leave a small remainder after the last piece; the
    // outline's end stands in for it.
    return pointOn(pieces_.back(), pieces_.back().length);
}

std::vector<RingPoint> StageRingOutline::trimmed(double from, double to, double step) const {
    std::vector<RingPoint> points;
    const double begin = std::clamp(from, 0.0, 1.0) * length_;
    const double end = std::clamp(to, 0.0, 1.0) * length_;
    // A reversed interval gives no points, while equal ends give the single point pushed below.
    if (end < begin) return points;
    step = step > 0 ? step : 1.0;
    double pieceStart = 0;
    points.push_back(pointAt(from));
    for (const Piece& piece : pieces_) {
        const double pieceEnd = pieceStart + piece.length;
        const double lo = std::max(begin, pieceStart);
        const double hi = std::min(end, pieceEnd);
        if (hi > lo) {
            // Rounding up keeps the spacing within step: a stretch of 2.5 with step 1 gets 3
            // points, 0.83 apart. Counting from 1 avoids repeating the point where the previous
            // piece ended.
            const int count = std::max(1, static_cast<int>(std::ceil((hi - lo) / step)));
            for (int i = 1; i <= count; ++i) {
                const double at = lo + (hi - lo) * i / count;
                points.push_back(pointOn(piece, at - pieceStart));
            }
        }
        pieceStart = pieceEnd;
    }
    return points;
}

std::vector<RingSegment> ringSegments(double from, double to) {
    const double start = from - std::floor(from);
    const double length = std::clamp(to - from, 0.0, 1.0);
    if (start + length <= 1) return {{start, start + length}};
    // For (0.77, 1.23) the start is 0.77 and the length 0.46, which gives (0.77, 1) and (0, 0.23).
    return {{start, 1}, {0, start + length - 1}};
}

// The near half is centred a quarter of the outline past this start: "right" starts at 0 and
// centres on 0.25, the middle of the right side. An unknown word gives none, so ringStrokes draws
// the full ring.
std::optional<double> ringDirectionStart(Phase phase, const std::optional<std::string>& dir) {
    if (phase != Phase::action || !dir) return std::nullopt;
    if (*dir == "right") return 0.0;
    if (*dir == "down") return 0.25;
    if (*dir == "left") return 0.5;
    if (*dir == "up") return 0.75;
    return std::nullopt;
}

Color ringColor(const RingState& state) noexcept {
    if (state.phase == Phase::done) {
        if (state.outcome && (*state.outcome == "live" || *state.outcome == "captured")) return state.successColor;
        if (state.outcome && *state.outcome == "referred") return capture_palette::amber;
        return state.errorColor;
    }
    // This test comes before the positioning one, so an error shows even while the oval is not
    // met.
    if (state.wrong || state.alert) return state.errorColor;
    if (state.phase == Phase::position && !state.ovalOk) return capture_palette::ringGrey;
    return state.successColor;
}

double progressArcLength(double ring) noexcept {
    // Clamping would not replace a NaN, so it is caught first and counts as a full arc.
    if (std::isnan(ring)) return 0.46;
    return 0.46 * std::clamp(ring, 0.06, 1.0);
}

std::vector<RingStroke> ringStrokes(const RingState& state, const Color& fullRingColor, double breathe, double ring) {
    const std::optional<double> start = ringDirectionStart(state.phase, state.dir);
    if (!start) return {{ringSegments(0, 1), ringStrokeWidth, fullRingColor, 1}};
    const double a = *start;
    const double b = std::clamp(breathe, 0.0, 1.0);
    std::vector<RingStroke> strokes;
    // The halves stop 0.02 short of where they would meet, which leaves a gap of 0.04 on either
    // side for the round caps.
    strokes.push_back({ringSegments(a + 0.52, a + 0.98), ringStrokeWidth, capture_palette::ringGrey, 1});
    if (state.wrong) {
        strokes.push_back({ringSegments(a + 0.02, a + 0.48), ringStrokeWidth, state.errorColor, 0.25 + (0.7 - 0.25) * b});
        return strokes;
    }
    strokes.push_back({ringSegments(a + 0.02, a + 0.48), ringStrokeWidth, state.successColor, 0.16 + (0.26 - 0.16) * b});
    const double half = progressArcLength(ring) / 2;
    // A full arc has half = 0.23 and covers the near half exactly. With ring = 0.5 and a = 0 it
    // runs from 0.135 to 0.365.
    const auto arc = ringSegments(a + 0.25 - half, a + 0.25 + half);
    strokes.push_back({arc, progressGlowWidth, state.successColor, 0.18});
    strokes.push_back({arc, progressArcWidth, state.successColor, 1});
    return strokes;
}

}  // namespace kestrovan
