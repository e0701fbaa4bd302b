#pragma once
// The small vector and matrix types of the AR face-session layer.

#include <array>

namespace kestrovan {

/// A point or direction in metres.
struct Float3 {
    float x = 0;
    float y = 0;
    float z = 0;

    /// Euclidean length.
    float length() const noexcept;

    friend bool operator==(const Float3&, const Float3&) = default;
};

/// One column of a 4 x 4 matrix.
struct Float4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;

    friend bool operator==(const Float4&, const Float4&) = default;
};

/// A 4 x 4 single-precision matrix stored by columns, acting on column vectors: a rigid
/// transform holds its rotation in the upper-left 3 x 3 block and its translation in the
/// fourth column. Default-built: the identity.
struct Float4x4 {
    std::array<Float4, 4> columns{Float4{1, 0, 0, 0}, Float4{0, 1, 0, 0}, Float4{0, 0, 1, 0}, Float4{0, 0, 0, 1}};

    static Float4x4 identity() noexcept { return {}; }
    /// A translation by `t`.
    static Float4x4 translation(Float3 t) noexcept;
    /// A rotation by `radians` about the x, y or z axis (right-handed: counter-clockwise
    /// when the axis points at the viewer).
    static Float4x4 rotationX(float radians) noexcept;
    static Float4x4 rotationY(float radians) noexcept;
    static Float4x4 rotationZ(float radians) noexcept;

    /// The element in `row` and `column` (both 0..3).
    float at(int row, int column) const noexcept;
    float& at(int row, int column) noexcept;

    /// The fourth column's x, y and z: where the transform puts the origin.
    Float3 position() const noexcept;

    /// The inverse; a singular matrix gives a matrix of NaNs.
    Float4x4 inverse() const noexcept;

    /// The point `p` (w = 1) under this transform, divided by w.
    Float3 transformPoint(Float3 p) const noexcept;

    friend Float4x4 operator*(const Float4x4& a, const Float4x4& b) noexcept;
    friend bool operator==(const Float4x4&, const Float4x4&) = default;
};

}  // namespace kestrovan
