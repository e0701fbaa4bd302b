#pragma once
// Which camera a landmark engine captures from, as the host chooses it.

#include <optional>
#include <string>
#include <string_view>

namespace kestrovan {

/// How a camera's picture must be turned to stand upright: for a camera mounted on its
/// side or upside down.
enum class FrameRotation {
    none,
    clockwise90,
    counterclockwise90,
    half,
};

/// The camera of a landmark engine. A default record means this machine's first webcam at
/// 30 frames per second. The host passes it in; the library reads no environment.
struct CameraSettings {
    /// The V4L2 capture device node (e.g. "/dev/video2"); none: the first node that can
    /// capture video in a format the engine reads.
    std::optional<std::string> devicePath;
    /// A replay source instead of a device: a still image (".jpg", ".jpeg", ".png", ".bmp",
    /// ".gif", ".webp", ".tif", ".tiff", ".ppm", ".pgm"), a folder of such images (played
    /// in name order) or a video file, looped.
    std::optional<std::string> replayPath;
    /// Frames per second asked of the device, and the pace of a replay.
    double frameRate = 30;
    /// How the camera's picture is turned upright before it is cut to portrait.
    FrameRotation rotation = FrameRotation::none;

    /// Parses a camera choice as a command line gives it: "v4l2" (the first webcam),
    /// "v4l2:/dev/videoN" or "replay:PATH". None for any other text.
    static std::optional<CameraSettings> parse(std::string_view choice);
    /// Parses "0", "90", "-90" or "180" (degrees clockwise); none for any other text.
    static std::optional<FrameRotation> parseRotation(std::string_view degrees);

    friend bool operator==(const CameraSettings&, const CameraSettings&) = default;
};

}  // namespace kestrovan
