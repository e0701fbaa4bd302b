#pragma once
// Which of the four embedded brand faces serves a font weight.

#include <string_view>

namespace kestrovan {

/// The weights a screen asks for.
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

/// The four faces of Plus Jakarta Sans that the library carries.
enum class BrandFace { regular, medium, semiBold, bold };

/// Bold, heavy and black: Bold; semibold: SemiBold; medium: Medium; every other weight: Regular.
BrandFace brandFaceFor(FontWeight weight) noexcept;

/// "Regular", "Medium", "SemiBold", "Bold".
std::string_view brandFaceName(BrandFace face) noexcept;

/// "PlusJakartaSans-Regular" and so on.
std::string_view brandFacePostScriptName(BrandFace face) noexcept;

/// The face's weight on the CSS scale (400, 500, 600, 700).
int brandFaceWeight(BrandFace face) noexcept;

/// The family name of the four faces: "Plus Jakarta Sans".
inline constexpr std::string_view brandFamily = "Plus Jakarta Sans";

}  // namespace kestrovan
