#pragma once
// The animated-photo camera: a person animated from one photograph, filmed through a
// virtual webcam that the landmark engine captures from.

#include "examples/photo/Performance.h"
#include "examples/photo/PhotoCameraIo.h"
#include "examples/photo/PhotoFace.h"
#include "examples/photo/PhotoRenderer.h"

#include "KestrovanLive/capture/CameraController.h"
#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/landmarks/DefaultLandmarkDetector.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace kestrovan::photo {

/// The photograph a camera choice "photo:PATH" names; none for any other text.
std::optional<std::filesystem::path> parsePhotoChoice(std::string_view choice);

/// A virtual front webcam (`PhotoCameraIo`) that films `performance` with a `PhotoRenderer`
/// of the photograph, 480 x 640 portrait at the frame rate. Each frame is drawn when the
/// camera reads it, showing the performance at that moment. The landmark engine captures
/// from it as from any webcam: V4L2 capture, portrait cut, mirroring, detection, pose.
class PhotoCamera {
public:
    /// The path of the virtual node.
    static constexpr const char* nodePath = "/dev/kv-photo0";

    PhotoCamera(const PhotoFace& face, std::shared_ptr<Performance> performance, double frameRate = 30);

    const std::shared_ptr<PhotoCameraIo>& io() const noexcept { return io_; }
    /// The camera settings that name the node.
    const CameraSettings& settings() const noexcept { return settings_; }

    /// A landmark engine on `loop` capturing from the node, measuring faces with detectors
    /// from `makeDetector` (empty: the process's default).
    std::shared_ptr<CameraController> makeEngine(MainLoop& loop, LandmarkDetectorFactory makeDetector) const;

private:
    CameraSettings settings_;
    std::shared_ptr<PhotoCameraIo> io_;
};

}  // namespace kestrovan::photo
