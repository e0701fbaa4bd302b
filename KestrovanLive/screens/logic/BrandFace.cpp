/*
 * Reduces a requested weight to one of four faces, then gives that face's names and numeric
 * weight. The functions keep no state, and the switches must agree on the faces they cover.
 */
#include "KestrovanLive/screens/logic/BrandFace.h"

namespace kestrovan {

BrandFace brandFaceFor(FontWeight weight) noexcept {
    switch (weight) {
        // Nothing heavier than bold is available, so black also ends up at 700 in brandFaceWeight.
        case FontWeight::bold:
        case FontWeight::heavy:
        case FontWeight::black: return BrandFace::bold;
        case FontWeight::semibold: return BrandFace::semiBold;
        case FontWeight::medium: return BrandFace::medium;
        case FontWeight::ultraLight:
        case FontWeight::thin:
        case FontWeight::light:
        case FontWeight::regular: return BrandFace::regular;
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new weight has no case.
    return BrandFace::regular;
}

std::string_view brandFaceName(BrandFace face) noexcept {
    switch (face) {
        case BrandFace::regular: return "Regular";
        case BrandFace::medium: return "Medium";
        case BrandFace::semiBold: return "SemiBold";
        case BrandFace::bold: return "Bold";
    }
    return "Regular";
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view brandFacePostScriptName(BrandFace face) noexcept {
    switch (face) {
        case BrandFace::regular: return "PlusJakartaSans-Regular";
        case BrandFace::medium: return "PlusJakartaSans-Medium";
        case BrandFace::semiBold: return "PlusJakartaSans-SemiBold";
        case BrandFace::bold: return "PlusJakartaSans-Bold";
    }
    return "PlusJakartaSans-Regular";
}

int brandFaceWeight(BrandFace face) noexcept {
    switch (face) {
        case BrandFace::regular: return 400;
        case BrandFace::medium: return 500;
        case BrandFace::semiBold: return 600;
        case BrandFace::bold: return 700;
    }
    return 400;
}

}  // namespace kestrovan
