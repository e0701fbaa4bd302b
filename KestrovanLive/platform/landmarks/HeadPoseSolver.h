#pragma once
// Head pose from the 68 landmarks: OpenCV's solvePnP on a generic 3D face.

#include "KestrovanLive/platform/landmarks/FaceShape.h"

#include <optional>

namespace kestrovan {

/// Head rotation in radians, relative to the line of sight from the camera to the face (a
/// face looking into the lens reads 0 wherever it is in the frame). Signs as a mirrored
/// frame shows the user: yaw negative when the face turns towards the left of the frame
/// (the user's own left), pitch positive when it looks up, roll positive when it tilts
/// clockwise. Yaw, then pitch, then roll, each about the axes the previous ones turned.
struct HeadPose {
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
};

/// Fits a generic 3D face to 13 landmarks that expressions barely move (brow ends, nose
/// bridge, tip and base, eye corners: no lids, lips or jaw, so blinking and smiling leave
/// the pose alone) and reads its rotation.
///
/// Model: the landmarks' x and y are the mean frontal layout of dlib's model on the
/// allowed photographs (see HeadPoseSolver.cpp); their depths come from head proportions.
/// Camera: a pinhole with its centre in the middle of the frame and no lens distortion.
class HeadPoseSolver {
public:
    struct Options {
        /// Focal length as a multiple of the frame's longer side. 1.05 is a webcam of about
        /// 65 degrees of horizontal view cropped to portrait 3:4; the pose of a face near the
        /// centre of the frame hardly depends on it.
        double focalLength = 1.05;
    };

    HeadPoseSolver() = default;
    explicit HeadPoseSolver(Options options);

    /// The pose of the face with landmarks `shape` (pixels of a frameWidth x frameHeight
    /// frame); none when the fit fails or puts the face behind the camera.
    std::optional<HeadPose> solve(const FaceShape& shape, int frameWidth, int frameHeight) const;

private:
    Options options_;
};

}  // namespace kestrovan
