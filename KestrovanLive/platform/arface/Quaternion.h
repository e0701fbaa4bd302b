#pragma once
// Unit quaternions for the rotation part of a transform.

#include "KestrovanLive/platform/arface/Float4x4.h"

namespace kestrovan {

/// A rotation as the quaternion w + xi + yj + zk. q and -q name the same rotation.
struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;

    /// The rotation of `m`'s upper-left 3 x 3 block, which must be a rotation matrix: from
    /// the trace when it is positive, else from the largest diagonal element.
    static Quaternion fromRotation(const Float4x4& m) noexcept;

    /// The rotation as a 4 x 4 transform without translation.
    Float4x4 matrix() const noexcept;
};

}  // namespace kestrovan
