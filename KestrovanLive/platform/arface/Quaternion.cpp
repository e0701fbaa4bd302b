#include "KestrovanLive/platform/arface/Quaternion.h"

#include <cmath>

namespace kestrovan {

Quaternion Quaternion::fromRotation(const Float4x4& m) noexcept {
    const float m00 = m.at(0, 0), m01 = m.at(0, 1), m02 = m.at(0, 2);
    const float m10 = m.at(1, 0), m11 = m.at(1, 1), m12 = m.at(1, 2);
    const float m20 = m.at(2, 0), m21 = m.at(2, 1), m22 = m.at(2, 2);
    const float trace = m00 + m11 + m22;
    // Each branch divides by the component it computes first, which is then the largest of
    // the four (at least 1/2 in magnitude), so the division is well conditioned.
    if (trace > 0) {
        const float s = 2 * std::sqrt(1 + trace);  // 4w
        return {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, s / 4};
    }
    if (m00 > m11 && m00 > m22) {
        const float s = 2 * std::sqrt(1 + m00 - m11 - m22);  // 4x
        return {s / 4, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    }
    if (m11 > m22) {
        const float s = 2 * std::sqrt(1 + m11 - m00 - m22);  // 4y
        return {(m01 + m10) / s, s / 4, (m12 + m21) / s, (m02 - m20) / s};
    }
    const float s = 2 * std::sqrt(1 + m22 - m00 - m11);  // 4z
    return {(m02 + m20) / s, (m12 + m21) / s, s / 4, (m10 - m01) / s};
}

Float4x4 Quaternion::matrix() const noexcept {
    Float4x4 m;
    m.at(0, 0) = 1 - 2 * (y * y + z * z);
    m.at(0, 1) = 2 * (x * y - w * z);
    m.at(0, 2) = 2 * (x * z + w * y);
    m.at(1, 0) = 2 * (x * y + w * z);
    m.at(1, 1) = 1 - 2 * (x * x + z * z);
    m.at(1, 2) = 2 * (y * z - w * x);
    m.at(2, 0) = 2 * (x * z - w * y);
    m.at(2, 1) = 2 * (y * z + w * x);
    m.at(2, 2) = 1 - 2 * (x * x + y * y);
    return m;
}

}  // namespace kestrovan
