#pragma once
// What the host's capture films: this machine's webcam, a replay, or a person animated from
// a photograph (`photo::PhotoPerson`), who reads the screen and does what it asks.

#include "KestrovanLive/platform/camera/CameraSettings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovan::host {

/// The camera the user chose on the command line.
struct CameraChoice {
    enum class Kind {
        automatic,  ///< the webcam when this machine has one the user may open, else the photograph
        photo,      ///< the animated photograph
        device,     ///< a webcam or a replay source (`settings`)
    };
    Kind kind = Kind::automatic;
    /// For `photo`; none: the host's default photograph.
    std::optional<std::filesystem::path> photo;
    /// For `device`.
    CameraSettings settings;
};

/// "auto", "photo", "photo:PATH", "v4l2", "v4l2:/dev/videoN" or "replay:PATH"; none for
/// anything else.
std::optional<CameraChoice> parseCameraChoice(std::string_view text);

/// The node of the webcam the landmark engine would capture from by default, when there is
/// one and this user may open it; none otherwise.
std::optional<std::string> usableWebcam();

}  // namespace kestrovan::host
