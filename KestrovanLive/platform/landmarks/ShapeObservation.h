#pragma once
// Turning the 68 landmarks of a face into the observation the camera engine measures.

#include "KestrovanLive/platform/landmarks/FaceObservation.h"
#include "KestrovanLive/platform/landmarks/FaceShape.h"
#include "KestrovanLive/platform/landmarks/HeadPoseSolver.h"

#include <optional>

namespace kestrovan {

/// The observation of the face with landmarks `shape` in a frameWidth x frameHeight frame
/// (mirrored, as the user sees themselves), with the head pose when one was solved.
///
/// - Bounding box: the square (in pixels) centred on the landmarks' extent whose side is the
///   larger of the extent's width and height, in frame-normalised coordinates with the
///   origin at the lower left. It follows the landmarks continuously, so size and centre
///   do not jump with the face detector's scale steps; it may reach past the frame's edges.
/// - Regions: the subject's left eye is landmarks 36-41 (on the left of a mirrored frame),
///   the right eye 42-47, the outer lips 48-59. Their points are normalised to the bounding
///   box, (0, 0) at its lower-left and (1, 1) at its upper-right corner, and given upright:
///   the face turned about the box centre so that the line between the eye centres is
///   level, then each region about its own centre so that the line between its corners is
///   level. The box being square, a region's height over width is the picture's; being
///   upright, an eye's height measures the gap between its lids, whatever the tilt of the
///   head or the slant of the eye.
/// - On the test photographs open eyes measure 0.22 to 0.4 (height over width), and the
///   outer lips' width over the gap between the eye centres 0.75 to 0.9 on straight faces
///   and 1.0 to 1.2 on smiling ones.
FaceObservation observeShape(const FaceShape& shape, int frameWidth, int frameHeight,
                             const std::optional<HeadPose>& pose);

}  // namespace kestrovan
