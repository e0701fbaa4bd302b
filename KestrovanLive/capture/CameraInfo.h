#pragma once
// The camera description record an engine reports with the verification signals.

#include "KestrovanLive/platform/value/Value.h"

#include <optional>
#include <string>

namespace kestrovan {

/// What an engine knows of the camera it captures from. The device fields stay absent
/// until the engine has opened a device.
struct CameraInfo {
    /// "arkit", "vision", or the name of a test engine.
    std::string source;
    /// A device is open and delivering.
    bool active = false;
    /// The device type's identifier.
    std::optional<std::string> cameraType;
    /// "front", "back" or "unspecified".
    std::optional<std::string> cameraPosition;
    /// A built-in front camera that is neither external nor a continuity camera.
    std::optional<bool> isPhysicalFront;
    /// The device is an external or continuity camera.
    std::optional<bool> isExternalOrContinuity;
    /// The device's model identifier.
    std::optional<std::string> modelId;

    /// The record: "source", "active", then each present device field ("camera_type",
    /// "camera_position", "is_physical_front", "is_external_or_continuity", "model_id").
    Value toValue() const;

    friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

}  // namespace kestrovan
