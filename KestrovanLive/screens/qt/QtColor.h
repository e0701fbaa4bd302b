#pragma once
// Conversions between the library's sRGB colours and Qt's.

#include "KestrovanLive/shared/Color.h"

#include <QColor>

#include <optional>

namespace kestrovan {

/// The colour as a Qt sRGB colour.
inline QColor toQColor(const Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.opacity)); }

/// An optional colour: an invalid QColor for none.
inline QColor toQColor(const std::optional<Color>& c) { return c ? toQColor(*c) : QColor(); }

/// A Qt colour as sRGB channels; an invalid colour is transparent black.
inline Color fromQColor(const QColor& c) {
    if (!c.isValid()) return Color::srgb(0, 0, 0, 0);
    const QColor rgb = c.toRgb();
    return Color::srgb(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

/// An optional colour from Qt: none for an invalid QColor.
inline std::optional<Color> optionalFromQColor(const QColor& c) {
    if (!c.isValid()) return std::nullopt;
    return fromQColor(c);
}

/// The colour at `opacity` times its own.
inline QColor toQColor(const Color& c, double opacity) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.opacity * opacity));
}

}  // namespace kestrovan
