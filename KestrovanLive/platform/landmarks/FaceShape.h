#pragma once
// The 68 landmarks of one face, in the numbering of dlib's model (the iBUG 300-W scheme).

#include <array>
#include <cstddef>

namespace kestrovan {

/// A landmark in pixels of the frame: origin at the top-left corner, y grows downwards.
struct ShapePoint {
    double x = 0;
    double y = 0;
};

/// The 68 landmarks: 0-16 the jaw line from the left of the picture to the right, 17-21 and
/// 22-26 the brows, 27-30 the nose bridge down to its tip, 31-35 the base of the nose, 36-41
/// the eye on the left of the picture and 42-47 the one on the right (each from its outer or
/// inner corner round the upper lid first), 48-59 the outer lip contour from the left
/// corner, 60-67 the inner one.
using FaceShape = std::array<ShapePoint, 68>;

/// Index ranges [first, last] of the landmark groups.
namespace faceshape {
inline constexpr std::size_t jawFirst = 0, jawLast = 16;
inline constexpr std::size_t leftEyeFirst = 36, leftEyeLast = 41;    ///< on the left of the picture
inline constexpr std::size_t rightEyeFirst = 42, rightEyeLast = 47;  ///< on the right of the picture
inline constexpr std::size_t outerLipsFirst = 48, outerLipsLast = 59;
}  // namespace faceshape

}  // namespace kestrovan
