#include "KestrovanLive/platform/camera/CameraDiscovery.h"

#include "KestrovanLive/platform/camera/CaptureError.h"
#include "KestrovanLive/platform/camera/ReplayCamera.h"
#include "KestrovanLive/platform/camera/V4l2Camera.h"

#include <optional>
#include <string>

namespace kestrovan {

std::shared_ptr<CaptureDevice> findFrontCamera(const CameraSettings& settings, const std::shared_ptr<V4l2Io>& io) {
    if (settings.replayPath) {
        return std::make_shared<ReplayCamera>(*settings.replayPath, settings.frameRate, settings.rotation);
    }
    if (settings.devicePath) {
        return std::make_shared<V4l2Camera>(io, *settings.devicePath, settings.frameRate, settings.rotation);
    }
    std::optional<std::string> refused;
    for (const std::string& node : io->deviceNodes()) {
        try {
            V4l2Camera::probe(io, node);
        } catch (const CaptureError& error) {
            // A metadata node or one of another kind is passed over; so is one we may not
            // open, unless no other will do.
            if (error.kind() == CaptureError::Kind::accessDenied && !refused) refused = node;
            continue;
        }
        return std::make_shared<V4l2Camera>(io, node, settings.frameRate, settings.rotation);
    }
    if (refused) return std::make_shared<V4l2Camera>(io, *refused, settings.frameRate, settings.rotation);
    return nullptr;
}

}  // namespace kestrovan
