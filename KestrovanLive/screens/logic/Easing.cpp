/*
 * Evaluates timing curves and springs as plain functions of progress or elapsed time. For a curve,
 * ease takes the control points from bezierOf, finds the parameter whose x equals the progress and
 * returns the y there; linear skips that search. A spring moves from 0 to 1 by one of three
 * formulas, chosen by its damping.
 */
#include "KestrovanLive/screens/logic/Easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovan {

namespace {

// The curve's ends are fixed at 0 and 1, so only the two inner control values are passed and the
// term for the start drops out.
double bezierCoordinate(double t, double p1, double p2) noexcept {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double t, double p1, double p2) noexcept {
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

}  // namespace

double CubicBezier::valueAt(double x) const noexcept {
    if (!(x > 0)) return 0;  // also NaN
    if (x >= 1) return 1;
    // Newton's method on x(t) = x, then bisection if it did not converge.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = bezierCoordinate(t, x1, x2) - x;
        if (std::abs(error) < 1e-9) return bezierCoordinate(t, y1, y2);
        const double slope = bezierSlope(t, x1, x2);
        // Dividing by an almost flat slope would throw the next guess far off, so bisection takes
        // over.
        if (std::abs(slope) < 1e-9) break;
        t = std::clamp(t - error / slope, 0.0, 1.0);
    }
    // Starts afresh from the full range, whatever Newton's method reached. Halving works because
    // x(t) does not decrease while x1 and x2 lie in 0..1.
    double low = 0;
    double high = 1;
    t = x;
    for (int i = 0; i < 60; ++i) {
        const double value = bezierCoordinate(t, x1, x2);
        if (std::abs(value - x) < 1e-10) break;
        (value < x ? low : high) = t;
        t = (low + high) / 2;
    }
    return bezierCoordinate(t, y1, y2);
}

CubicBezier bezierOf(Curve curve) noexcept {
    switch (curve) {
        case Curve::linear: return {0, 0, 1, 1};
        case Curve::easeIn: return {0.42, 0, 1, 1};
        case Curve::easeOut: return {0, 0, 0.58, 1};
        case Curve::easeInOut: return {0.42, 0, 0.58, 1};
    }
    return {};
}

double ease(Curve curve, double progress) noexcept {
    if (curve == Curve::linear) return std::clamp(progress, 0.0, 1.0);
    return bezierOf(curve).valueAt(progress);
}

double Spring::valueAt(double seconds) const noexcept {
    if (!(seconds > 0)) return 0;
    const double w0 = 2 * std::numbers::pi / response;
    const double zeta = dampingFraction;
    // Below 1 the spring overshoots: a response of 0.4 with damping 0.5 peaks at about 1.16 after
    // 0.23 s.
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * w0 * seconds) *
                       (std::cos(wd * seconds) + zeta * w0 / wd * std::sin(wd * seconds));
    }
    // Needs its own formula, since at exactly 1 the others would divide by zero: wd and r2 - r1
    // both vanish.
    if (zeta == 1) return 1 - std::exp(-w0 * seconds) * (1 + w0 * seconds);
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -w0 * (zeta - root);
    const double r2 = -w0 * (zeta + root);
    return 1 - (r2 * std::exp(r1 * seconds) - r1 * std::exp(r2 * seconds)) / (r2 - r1);
}

double Spring::settlingTime() const noexcept {
    const double w0 = 2 * std::numbers::pi / response;
    const double zeta = dampingFraction;
    // The time at which the oscillation's envelope, exp(-zeta * w0 * t) / sqrt(1 - zeta * zeta),
    // has fallen to 1/1000. Response 0.4 with damping 0.5 gives about 0.9 s.
    if (zeta < 1) return std::log(1000 / std::sqrt(1 - zeta * zeta)) / (zeta * w0);
    // The slow exponential dominates; the extra term covers its polynomial factor.
    const double slowRate = w0 * (zeta - std::sqrt(zeta * zeta - 1));
    return (std::log(1000.0) + 3) / slowRate;
}

}  // namespace kestrovan
