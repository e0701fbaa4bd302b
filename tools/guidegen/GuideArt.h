#pragma once
// The guide's artwork: a stylised head and shoulders in a disc that turns right, left, up
// and down, written frame by frame as a `GuideFrames` animation.

#include "KestrovanLive/guide/GuideFrames.h"
#include "tools/guidegen/HeadModel.h"

namespace kestrovan::guidegen {

inline constexpr int kGuideWidth = 334;
inline constexpr int kGuideHeight = 364;
inline constexpr int kGuideFps = 60;
inline constexpr int kGuideFrameCount = 840;

/// The direction arrow shown while the head moves.
enum class Cue { none, right, left, up, down };

/// What frame `frame` shows.
struct FramePose {
    HeadPose head;
    /// 0 eyes open, 1 closed.
    double blink = 0;
    Cue cue = Cue::none;
    /// Opacity of the arrow, 0..1: how far the movement has gone.
    double cueAmount = 0;
};

/// The timeline. Neutral at frames 0..90, 198..240, 342..396, 498..540 and 654..839 (with
/// two blinks); right from 90 (peak 120, held to 150) back to neutral at 198; left 240,
/// 276 (held to 300), 342; up 396, 420 (held to 450), 498; down 540, 576 (held to 606), 654.
/// "Right" is the viewer's right: the face moves towards the drawing's larger x.
FramePose framePose(int frame);

/// The whole animation: 334 × 364 units, 60 frames per second, 840 frames.
GuideFrames drawGuideAnimation();

}  // namespace kestrovan::guidegen
