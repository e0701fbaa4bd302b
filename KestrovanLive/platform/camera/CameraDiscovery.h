#pragma once
// Finding the camera a landmark engine captures from.

#include "KestrovanLive/platform/camera/CameraSettings.h"
#include "KestrovanLive/platform/camera/CaptureDevice.h"
#include "KestrovanLive/platform/camera/V4l2Io.h"

#include <memory>

namespace kestrovan {

/// The front camera `settings` name: the replay source when one is set; else the V4L2
/// node named (even one that cannot be opened: opening it tells why); else the first node
/// in number order that can capture video in a format the converter reads, or failing that
/// the first node the user may not open (so that opening it reports the refusal). Null when
/// there is none. Opens and closes the nodes it checks.
std::shared_ptr<CaptureDevice> findFrontCamera(const CameraSettings& settings, const std::shared_ptr<V4l2Io>& io);

}  // namespace kestrovan
