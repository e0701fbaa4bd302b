#pragma once
// Shrinking the frames echoed to the host to the configuration's echo size and quality.

#include "KestrovanLive/shared/FrameSpec.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// One frame (base64 JPEG) re-encoded for `spec`: scaled by
/// s = min(spec.width() / width, spec.height() / height) when s < 1 (never enlarged),
/// encoded at `spec.quality()`, and taken only when its base64 text is shorter than the
/// original. A frame that cannot be decoded or encoded comes back unchanged.
std::string echoReencodeFrame(const std::string& frameB64, const FrameSpec& spec);

/// Every frame through `echoReencodeFrame`, several at a time on OpenCV's thread pool, the
/// results in the frames' order; the frames unchanged without a spec. A frame whose
/// re-encoding runs out of memory stays unchanged.
std::vector<std::string> echoReencode(std::vector<std::string> frames, const std::optional<FrameSpec>& spec);

}  // namespace kestrovan
