#pragma once
// Animation curves of the screens: timing curves as cubic Béziers, and springs as damped
// oscillators.

namespace kestrovan {

/// A timing curve from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2); x1 and
/// x2 in 0..1, so the curve is a function of x.
struct CubicBezier {
    double x1 = 0;
    double y1 = 0;
    double x2 = 1;
    double y2 = 1;

    /// The curve's y at x (clamped to 0..1).
    double valueAt(double x) const noexcept;
};

/// The timing curves the screens use.
enum class Curve {
    linear,     ///< (0, 0, 1, 1)
    easeIn,     ///< (0.42, 0, 1, 1)
    easeOut,    ///< (0, 0, 0.58, 1)
    easeInOut,  ///< (0.42, 0, 0.58, 1)
};

/// The Bézier of a curve.
CubicBezier bezierOf(Curve curve) noexcept;

/// The curve's value at `progress` (clamped to 0..1).
double ease(Curve curve, double progress) noexcept;

/// A spring released at 0 with no velocity, pulled towards 1: a damped harmonic oscillator
/// whose undamped period is `response` seconds and whose damping ratio is `dampingFraction`
/// (below 1 it overshoots and rings).
struct Spring {
    double response = 0.55;
    double dampingFraction = 1;

    /// Where the spring is `seconds` after its release (0 before it).
    double valueAt(double seconds) const noexcept;

    /// The time after which it stays within 0.001 of 1.
    double settlingTime() const noexcept;
};

}  // namespace kestrovan
