/*
 * Builds, combines, inverts and applies column-stored matrices. The translation and rotation
 * builders start from the identity and overwrite just the columns that differ. Inversion, point
 * transforms and the product reach elements through at, which picks a column and then a member by
 * row.
 */
#include "KestrovanLive/platform/arface/Float4x4.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace kestrovan {
namespace {

// One body serves both at overloads: a const column deduces a const float&, a mutable one a float&
// that can be assigned.
template <class Column>
auto& element(Column& column, int row) noexcept {
    switch (row) {
        case 0: return column.x;
        case 1: return column.y;
        case 2: return column.z;
        default: return column.w;
    }
}

}  // namespace

float Float3::length() const noexcept { return std::sqrt(x * x + y * y + z * z); }

Float4x4 Float4x4::translation(Float3 t) noexcept {
    Float4x4 m;
    m.columns[3] = {t.x, t.y, t.z, 1};
    return m;
}

Float4x4 Float4x4::rotationX(float radians) noexcept {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    Float4x4 m;
    m.columns[1] = {0, c, s, 0};
    m.columns[2] = {0, -s, c, 0};
    return m;
}

Float4x4 Float4x4::rotationY(float radians) noexcept {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    Float4x4 m;
    // The minus sign sits in the first column here, unlike the other two axes: a quarter turn
    // about y takes x to -z and z to x.
    m.columns[0] = {c, 0, -s, 0};
    m.columns[2] = {s, 0, c, 0};
    return m;
}

Float4x4 Float4x4::rotationZ(float radians) noexcept {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    Float4x4 m;
    m.columns[0] = {c, s, 0, 0};
    m.columns[1] = {-s, c, 0, 0};
    return m;
}

float Float4x4::at(int row, int column) const noexcept {
    return element(columns[static_cast<std::size_t>(column)], row);
}

float& Float4x4::at(int row, int column) noexcept {
    return element(columns[static_cast<std::size_t>(column)], row);
}

Float3 Float4x4::position() const noexcept { return {columns[3].x, columns[3].y, columns[3].z}; }

Float4x4 Float4x4::inverse() const noexcept {
    // Gauss-Jordan elimination with partial pivoting, in double precision, on [A | I].
    std::array<std::array<double, 8>, 4> m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = at(r, c);
        // The right half starts as the identity and receives the same row steps as the left, so it
        // ends as the inverse.
        m[r][4 + r] = 1;
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::abs(m[r][col]) > std::abs(m[pivot][col])) pivot = r;
        }
        // The pivot is the largest candidate in magnitude, so zero here means no row can supply
        // one and the matrix has no inverse.
        if (m[pivot][col] == 0) {
            Float4x4 singular;
            for (Float4& column : singular.columns) {
                const float nan = std::numeric_limits<float>::quiet_NaN();
                column = {nan, nan, nan, nan};
            }
            return singular;
        }
        std::swap(m[col], m[pivot]);
        // Taken before the loop, which overwrites the pivot element itself.
        const double scale = 1.0 / m[col][col];
        for (double& v : m[col]) v *= scale;
        // Rows above the pivot are cleared too, so no back substitution is needed afterwards.
        for (int r = 0; r < 4; ++r) {
            if (r == col || m[r][col] == 0) continue;
            // Copied first because the inner loop zeroes m[r][col] while later columns still need
            // the factor.
            const double factor = m[r][col];
            for (int c = 0; c < 8; ++c) m[r][c] -= factor * m[col][c];
        }
    }
    Float4x4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.at(r, c) = static_cast<float>(m[r][4 + c]);
    return out;
}

Float3 Float4x4::transformPoint(Float3 p) const noexcept {
    const auto row = [&](int r) { return at(r, 0) * p.x + at(r, 1) * p.y + at(r, 2) * p.z + at(r, 3); };
    // A rigid transform has the bottom row 0, 0, 0, 1, so w is 1 and the division changes nothing.
    const float w = row(3);
    return {row(0) / w, row(1) / w, row(2) / w};
}

// The product applies b first, then a: translation(t) * rotationZ(r) turns a point and then moves
// it.
Float4x4 operator*(const Float4x4& a, const Float4x4& b) noexcept {
    Float4x4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.at(r, k) * b.at(k, c);
            out.at(r, c) = sum;
        }
    }
    return out;
}

}  // namespace kestrovan
