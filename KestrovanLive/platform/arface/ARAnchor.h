#pragma once
// What a face-tracking session places in the world: anchors, and the tracked face.

#include "KestrovanLive/platform/arface/Float4x4.h"

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace kestrovan {

/// A position and orientation the session tracks, with nothing more known about it.
struct ARAnchor {
    /// Anchor space to world space.
    Float4x4 transform;
};

/// The facial expressions whose coefficients the engine reads. Left and right are the
/// subject's own.
enum class BlendShapeLocation {
    eyeBlinkLeft,
    eyeBlinkRight,
    mouthSmileLeft,
    mouthSmileRight,
};

/// A tracked face. Its space has the origin behind the nose, x towards the subject's
/// left, y up and z out of the face (towards a camera the face looks into).
struct ARFaceAnchor {
    /// The face is being tracked in this frame (false: its values are stale).
    bool isTracked = false;
    /// Face space to world space.
    Float4x4 transform;
    /// Coefficients 0 (neutral) to 1 (fully expressed); a location may be missing.
    std::map<BlendShapeLocation, float> blendShapes;
    /// The face mesh, in face space, in metres.
    std::vector<Float3> vertices;

    /// The coefficient of `location`, if the anchor has one.
    std::optional<float> blendShape(BlendShapeLocation location) const {
        const auto it = blendShapes.find(location);
        return it == blendShapes.end() ? std::nullopt : std::optional<float>(it->second);
    }
};

/// One anchor of a frame: a face, or an anchor of another kind.
using AnyARAnchor = std::variant<ARAnchor, ARFaceAnchor>;

}  // namespace kestrovan
