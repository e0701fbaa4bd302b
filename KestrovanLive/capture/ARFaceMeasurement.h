#pragma once
// What the face-tracking engine measures of a tracked face in one frame.

#include "KestrovanLive/platform/arface/ARFrame.h"
#include "KestrovanLive/shared/FaceState.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// The head pose of a face seen from the camera, in degrees.
struct ARFacePose {
    float yaw = 0;
    /// Rotation about the camera's x axis as the rotation gives it: positive looking down.
    float rawPitch = 0;
    /// `-rawPitch`: positive looking up.
    float pitch = 0;
    float roll = 0;
};

/// One measured face.
struct ARFaceMeasurement {
    /// Degrees per radian, as the pose uses it.
    static constexpr float radiansToDegrees = 57.295784f;
    /// The viewport the centre is projected into when there is no preview.
    static constexpr ViewportSize defaultViewport{224, 300};

    FaceState face;
    /// Depth relief of the mesh in metres; none without mesh vertices.
    std::optional<float> relief;
    /// The pose text of `poseDebugText`.
    std::string poseDebug;
};

/// The pose of the rotation in `relative` (face space to camera space): from its
/// quaternion (x, y, z, w), yaw = asin(clamp(2 (wy - zx), -1, 1)), raw pitch =
/// atan2(2 (wx + yz), 1 - 2 (x² + y²)), roll = atan2(2 (wz + xy), 1 - 2 (y² + z²)).
ARFacePose facePose(const Float4x4& relative) noexcept;

/// "raw(yaw rawPitch roll) norm(yaw pitch roll)", each rounded to a whole number.
std::string poseDebugText(const ARFacePose& pose);

/// The share of the frame a face `distance` metres away covers: 0.13 / distance, at least
/// 0.05, from 0.12 m on; 0.9 closer than that; never above 0.9.
float coverageAtDistance(float distance) noexcept;

/// The largest minus the smallest z over `vertices`; none when there are none.
std::optional<float> depthRelief(const std::vector<Float3>& vertices) noexcept;

/// The face `face` (the first face anchor of `frame`, tracked) as the engine reports it:
/// present, `multi` as given, coverage from its distance to the camera, the pose, eye
/// openness and smile from the blend shapes (a missing coefficient counts as 0), and the
/// centre where the frame's camera projects it into `preview` (the preview's size; none
/// without a preview: 224 x 300), mirrored horizontally. A preview whose width or height
/// is not above 1 leaves the centre at (0.5, 0.5).
ARFaceMeasurement measureFace(const ARFrame& frame, const ARFaceAnchor& face, bool multi,
                              std::optional<ViewportSize> preview);

}  // namespace kestrovan
