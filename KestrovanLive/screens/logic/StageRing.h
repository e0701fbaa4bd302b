#pragma once
// The progress ring around the camera window: its stadium outline, its colour rule, and
// the strokes of the full ring and of the direction ring shown during a head movement.

#include "KestrovanLive/session/LivenessController.h"
#include "KestrovanLive/shared/Color.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

struct RingPoint {
    double x = 0;
    double y = 0;
};

struct RingRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

/// The stadium outline of a rectangle: corner radius r = min(w / 2 - 4, w x 120 / 248)
/// (120 for the 248 x 322 ring of the stage). It starts at the top centre and runs
/// clockwise on screen (y down): along the top to the right, down the right side, along
/// the bottom, up the left side and back to the top centre. Fractions are of its length.
class StageRingOutline {
public:
    explicit StageRingOutline(RingRect rect) noexcept;

    double radius() const noexcept { return radius_; }
    double length() const noexcept { return length_; }

    /// The point at `fraction` of the length (clamped to 0..1).
    RingPoint pointAt(double fraction) const noexcept;

    /// The outline from `from` to `to` (fractions, 0 <= from <= to <= 1) as a polyline with
    /// points at most `step` points apart and at every corner of the outline.
    std::vector<RingPoint> trimmed(double from, double to, double step = 1.0) const;

private:
    struct Piece {
        bool arc;
        RingPoint start;     ///< a line's start; an arc's centre
        RingPoint end;       ///< a line's end
        double startAngle;   ///< an arc's start angle, radians, y down
        double length;
    };

    RingPoint pointOn(const Piece& piece, double distance) const noexcept;

    RingRect rect_;
    double radius_;
    double length_ = 0;
    std::vector<Piece> pieces_;
};

/// A stretch of the outline, as fractions 0 <= from <= to <= 1 from the top centre.
struct RingSegment {
    double from = 0;
    double to = 0;

    friend bool operator==(const RingSegment&, const RingSegment&) = default;
};

/// The interval (from, to), which may pass the top centre or start beyond 1, as one or
/// two segments: the start is taken modulo 1, the length clamped to 0..1, and what runs
/// past 1 continues from 0.
std::vector<RingSegment> ringSegments(double from, double to);

/// During an action with the direction "right", "down", "left" or "up": the fraction at
/// which the direction ring's near half begins (0, 0.25, 0.5, 0.75). None otherwise.
std::optional<double> ringDirectionStart(LivenessController::Phase phase, const std::optional<std::string>& dir);

/// The published state and the colours the ring is drawn from.
struct RingState {
    LivenessController::Phase phase = LivenessController::Phase::position;
    std::optional<std::string> outcome;
    std::optional<std::string> dir;
    bool wrong = false;
    bool alert = false;
    bool ovalOk = false;
    Color successColor;
    Color errorColor;
};

/// The full ring's colour: in done, success for "live" and "captured", amber for
/// "referred", the error colour otherwise; before that the error colour while `wrong` or
/// `alert`, grey while positioning outside the oval, else the success colour.
Color ringColor(const RingState& state) noexcept;

/// The progress arc's length: 0.46 x `ring` clamped to 0.06..1; 0.46 for NaN.
double progressArcLength(double ring) noexcept;

/// One stroke of the ring layer, drawn with round caps.
struct RingStroke {
    std::vector<RingSegment> segments;
    double width = 6;
    Color color;
    double opacity = 1;

    friend bool operator==(const RingStroke&, const RingStroke&) = default;
};

/// Width of the full ring and of the direction ring's halves.
inline constexpr double ringStrokeWidth = 6;
/// Width of the progress arc and of its glow.
inline constexpr double progressArcWidth = 9;
inline constexpr double progressGlowWidth = 15.6;

/// What the ring layer strokes, back to front. Without a direction start: the whole
/// outline in `fullRingColor` (the ring colour as presented). With one at a: the far half
/// (a + 0.52, a + 0.98) grey; the near half (a + 0.02, a + 0.48) in the error colour at
/// opacity 0.25..0.7 while `wrong`, else the success colour at 0.16..0.26, following
/// `breathe` (0..1); and unless `wrong`, the progress arc of `progressArcLength(ring)`
/// centred on a + 0.25, its glow (success at 0.18) under it.
std::vector<RingStroke> ringStrokes(const RingState& state, const Color& fullRingColor, double breathe, double ring);

}  // namespace kestrovan
