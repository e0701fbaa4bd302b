#pragma once
// The fixed colours of the two gates before capture (sRGB, opaque).

#include "KestrovanLive/shared/Color.h"

namespace kestrovan::gate_palette {

/// Titles of the location gate.
inline constexpr Color inkColor = Color::srgb(0.063, 0.094, 0.157);
/// Body texts and the cancel link of the location gate.
inline constexpr Color mutedColor = Color::srgb(0.4, 0.439, 0.522);
/// Background of a disabled primary button.
inline constexpr Color lineColor = Color::srgb(0.816, 0.835, 0.867);
/// Icon and text of every tip row; fill of the consent gate's tip icons.
inline constexpr Color tipIconColor = Color::srgb(0.118, 0.118, 0.118);

/// A tip row's background (fixed, whatever the configuration's card colour).
inline constexpr Color tipRowBackground = Color::srgb(0.969, 0.969, 0.969);
/// The stroke of a tip row's check or cross.
inline constexpr Color tipBadgeGlyph = Color::srgb(0.98, 0.98, 0.984);
/// The disc behind a tip row's cross.
inline constexpr Color tipBadgeCross = Color::srgb(0.925, 0.133, 0.122);

/// The consent gate's title, subtitle and notice.
inline constexpr Color consentTitle = Color::srgb(0.09, 0.09, 0.09);
inline constexpr Color consentSubtitle = Color::srgb(0.322, 0.322, 0.322);
inline constexpr Color consentNotice = Color::srgb(0.32, 0.32, 0.32);

}  // namespace kestrovan::gate_palette
