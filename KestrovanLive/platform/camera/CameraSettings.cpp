/*
 * Turns the text of a camera choice or a rotation into settings values, giving nullopt for text
 * that does not fit.
 */
#include "KestrovanLive/platform/camera/CameraSettings.h"

namespace kestrovan {

std::optional<CameraSettings> CameraSettings::parse(std::string_view choice) {
    constexpr std::string_view device = "v4l2";
    constexpr std::string_view replay = "replay:";
    CameraSettings settings;
    if (choice == device) return settings;
    // The size test refuses an empty path: "v4l2:" has 5 characters, not more than 4 + 1, so it
    // ends as nullopt, while "v4l2:/dev/video2" yields "/dev/video2".
    if (choice.starts_with(device) && choice.size() > device.size() + 1 && choice[device.size()] == ':') {
        settings.devicePath = std::string(choice.substr(device.size() + 1));
        return settings;
    }
    if (choice.starts_with(replay) && choice.size() > replay.size()) {
        settings.replayPath = std::string(choice.substr(replay.size()));
        return settings;
    }
    return std::nullopt;
}

std::optional<FrameRotation> CameraSettings::parseRotation(std::string_view degrees) {
    if (degrees == "0") return FrameRotation::none;
    if (degrees == "90") return FrameRotation::clockwise90;
    // 270 degrees clockwise is the same turn as 90 counterclockwise.
    if (degrees == "-90" || degrees == "270") return FrameRotation::counterclockwise90;
    if (degrees == "180") return FrameRotation::half;
    return std::nullopt;
}

}  // namespace kestrovan
