/*
 * Turns one tracked face anchor into pose, coverage, expression, position and relief values,
 * keeping nothing between calls. `measureFace` places the face relative to the camera, then takes
 * the pose from the rotation and the coverage from the length of the translation; mesh and blend
 * shapes are read separately. Only the centre depends on the preview's size.
 */
#include "KestrovanLive/capture/ARFaceMeasurement.h"

#include "KestrovanLive/platform/arface/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrovan {

namespace {

constexpr float k = ARFaceMeasurement::radiansToDegrees;

}  // namespace

ARFacePose facePose(const Float4x4& relative) noexcept {
    const Quaternion q = Quaternion::fromRotation(relative);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    ARFacePose pose;
    // Rounding can push the argument just past 1, where asin gives NaN, hence the clamp. A 30
    // degree turn about y has w = 0.966 and y = 0.259, so 2wy = 0.5 and yaw is 30.
    pose.yaw = std::asin(std::clamp(2 * (w * y - z * x), -1.0f, 1.0f)) * k;
    pose.rawPitch = std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y)) * k;
    pose.pitch = -pose.rawPitch;
    pose.roll = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z)) * k;
    return pose;
}

std::string poseDebugText(const ARFacePose& p) {
    char text[128];
    std::snprintf(text, sizeof text, "raw(%.0f %.0f %.0f) norm(%.0f %.0f %.0f)", static_cast<double>(p.yaw),
                  static_cast<double>(p.rawPitch), static_cast<double>(p.roll), static_cast<double>(p.yaw),
                  static_cast<double>(p.pitch), static_cast<double>(p.roll));
    return text;
}

float coverageAtDistance(float distance) noexcept {
    // At 0.5 m this gives 0.26; the floor takes over beyond 2.6 m and the cap below about 0.144 m.
    // The branch also keeps a zero distance out of the division.
    const float coverage = distance >= 0.12f ? std::max(0.13f / distance, 0.05f) : 1.0833334f;
    return std::min(coverage, 0.9f);
}

std::optional<float> depthRelief(const std::vector<Float3>& vertices) noexcept {
    if (vertices.empty()) return std::nullopt;
    const auto [lowest, highest] =
        std::minmax_element(vertices.begin(), vertices.end(), [](const Float3& a, const Float3& b) { return a.z < b.z; });
    return highest->z - lowest->z;
}

ARFaceMeasurement measureFace(const ARFrame& frame, const ARFaceAnchor& face, bool multi,
                              std::optional<ViewportSize> preview) {
    ARFaceMeasurement m;
    m.face.present = true;
    m.face.multi = multi;
    m.relief = depthRelief(face.vertices);

    const auto coefficient = [&face](BlendShapeLocation at) { return face.blendShape(at).value_or(0.0f); };
    // Blinks of 0.2 and 0.4 give 1 - 0.3 = 0.7; one fully shut eye alone gives 0.5.
    m.face.eyeOpen =
        1 - (coefficient(BlendShapeLocation::eyeBlinkLeft) + coefficient(BlendShapeLocation::eyeBlinkRight)) * 0.5f;
    m.face.smile =
        (coefficient(BlendShapeLocation::mouthSmileLeft) + coefficient(BlendShapeLocation::mouthSmileRight)) * 0.5f;

    const Float4x4 relative = frame.camera.transform.inverse() * face.transform;
    const ARFacePose pose = facePose(relative);
    m.face.yaw = pose.yaw;
    m.face.pitch = pose.pitch;
    m.face.roll = pose.roll;
    m.poseDebug = poseDebugText(pose);

    m.face.coverage = coverageAtDistance(relative.position().length());

    const ViewportSize viewport = preview.value_or(ARFaceMeasurement::defaultViewport);
    // A preview of zero size does not fall back to the default viewport; this check keeps it out
    // of the divisions.
    if (viewport.width > 1 && viewport.height > 1) {
        const ViewportPoint p = frame.camera.projectPortrait(face.transform.position(), viewport);
        // Only x is mirrored: 56 of 224 gives 1 - 0.25 = 0.75.
        m.face.cx = static_cast<float>(1 - p.x / viewport.width);
        m.face.cy = static_cast<float>(p.y / viewport.height);
    }
    return m;
}

}  // namespace kestrovan
