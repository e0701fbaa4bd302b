#pragma once
// Device frames to upright, portrait, mirrored BGRA bitmaps.

#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/camera/RawFrame.h"
#include "KestrovanLive/platform/image/Bitmap.h"

#include <cstdint>
#include <optional>

namespace kestrovan {

/// What a video connection does to each frame, in this order.
struct FrameOrientation {
    /// Turns the picture upright (a camera mounted on its side).
    FrameRotation rotation = FrameRotation::none;
    /// Cuts a picture wider than 3:4 to its centred 3:4 part (full height).
    bool portrait = false;
    /// Flips it left to right, as a mirror shows the user.
    bool mirrored = false;

    friend bool operator==(const FrameOrientation&, const FrameOrientation&) = default;
};

/// Whether frames in the V4L2 pixel format `fourcc` can be converted: YUYV, UYVY, YVYU,
/// NV12, NV21, YU12, YV12, RGB3, BGR3, GREY, BGRA (AR24, XR24, BGR4), MJPG and JPEG.
bool canConvertPixelFormat(std::uint32_t fourcc) noexcept;

/// How the converters rank formats when a device offers several at the same size and rate:
/// lower is better (YUYV first, then MJPG, then the others). Formats that cannot be
/// converted rank last.
int pixelFormatRank(std::uint32_t fourcc) noexcept;

/// The frame as a BGRA bitmap, oriented as `orientation` says (colour conversion with
/// OpenCV, JPEG through libjpeg-turbo). None when the format cannot be converted or the
/// bytes do not hold a whole frame of it (a short buffer, a damaged JPEG).
std::optional<Bitmap> convertFrame(const RawFrame& frame, const FrameOrientation& orientation);

/// The centred 3:4 part of a width x height picture that is wider than 3:4 (its left edge
/// and width, both even), or the whole width for any other picture.
struct PortraitCut {
    int x = 0;
    int width = 0;
};
PortraitCut portraitCut(int width, int height) noexcept;

}  // namespace kestrovan
