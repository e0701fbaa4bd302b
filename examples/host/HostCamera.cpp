#include "examples/host/HostCamera.h"

#include "examples/photo/PhotoCamera.h"

#include "KestrovanLive/platform/camera/CameraDiscovery.h"
#include "KestrovanLive/platform/camera/V4l2Io.h"

#include <unistd.h>

#include <utility>

namespace kestrovan::host {

std::optional<CameraChoice> parseCameraChoice(std::string_view text) {
    if (text == "auto") return CameraChoice{};
    if (text == "photo") return CameraChoice{.kind = CameraChoice::Kind::photo, .photo = std::nullopt, .settings = {}};
    if (auto path = photo::parsePhotoChoice(text)) {
        return CameraChoice{.kind = CameraChoice::Kind::photo, .photo = std::move(*path), .settings = {}};
    }
    if (auto settings = CameraSettings::parse(text)) {
        return CameraChoice{.kind = CameraChoice::Kind::device, .photo = std::nullopt, .settings = std::move(*settings)};
    }
    return std::nullopt;
}

std::optional<std::string> usableWebcam() {
    const auto device = findFrontCamera(CameraSettings{}, V4l2Io::system());
    if (!device) return std::nullopt;
    const std::string path = device->info().uniqueID;
    // The search also names a webcam this user may not open, so that opening it reports
    // the refusal; the host films the photograph instead.
    if (::access(path.c_str(), R_OK | W_OK) != 0) return std::nullopt;
    return path;
}

}  // namespace kestrovan::host
