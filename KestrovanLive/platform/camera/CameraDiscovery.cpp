#include "KestrovanLive/platform/camera/CameraDiscovery.h"

#include "KestrovanLive/platform/camera/CaptureError.h"
#include "KestrovanLive/platform/camera/ReplayCamera.h"
#include "KestrovanLive/platform/camera/V4l2Camera.h"

namespace kestrovan {

std::shared_ptr<CaptureDevice> findFrontCamera(const CameraSettings& settings, const std::shared_ptr<V4l2Io>& io) {
    if (settings.replayPath) {
        return std::make_shared<ReplayCamera>(*settings.replayPath, settings.frameRate, settings.rotation);
    }
    if (settings.devicePath) {
        return std::make_shared<V4l2Camera>(io, *settings.devicePath, settings.frameRate, settings.rotation);
    }
    for (const std::string& node : io->deviceNodes()) {
        try {
            V4l2Camera::probe(io, node);
        } catch (const CaptureError&) {
            continue;  // a metadata node, a node of another kind, or one we may not open
        }
        return std::make_shared<V4l2Camera>(io, node, settings.frameRate, settings.rotation);
    }
    return nullptr;
}

}  // namespace kestrovan
