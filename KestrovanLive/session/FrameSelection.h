#pragma once
// Which of a session's proof frames are sent to the service and which are echoed to the host.

#include "KestrovanLive/shared/FrameProof.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// The tag of the illumination step's frames.
inline constexpr std::string_view illumTag = "illum";
/// The tag of the hold's extra frames.
inline constexpr std::string_view lookTag = "look";

/// The frames not tagged "illum", in order.
std::vector<FrameProof> dropIllumFrames(const std::vector<FrameProof>& frames);

/// The first frame without a tag (the selfie).
std::optional<FrameProof> firstUntaggedFrame(const std::vector<FrameProof>& frames);

/// The first frame of a passed action: tagged, but neither "look" nor "illum".
std::optional<FrameProof> firstActionFrame(const std::vector<FrameProof>& frames);

/// The first frame tagged with anything but "illum".
std::optional<FrameProof> firstTaggedNonIllumFrame(const std::vector<FrameProof>& frames);

/// The frames of a submission and of the result.
struct FrameSelection {
    /// The frames sent to the service.
    std::vector<FrameProof> selected;
    /// Their images, in order.
    std::vector<std::string> images;
    /// The first untagged selected frame's image; else the first selected frame's; else none.
    std::optional<std::string> selfie;
    /// The frame an images-only result carries: the first action frame of all non-"illum"
    /// frames, else the first tagged one, else the last one.
    std::optional<FrameProof> best;
    /// `images`, or in images-only mode the best frame's image alone (none without one).
    std::vector<std::string> resultImages;
};

/// Chooses the frames: of the non-"illum" frames, all when there are at most
/// max(`maxFrames`, 1), else the first followed by the last max(`maxFrames`, 1) - 1.
FrameSelection selectFrames(const std::vector<FrameProof>& frames, std::int64_t maxFrames, bool imagesOnly);

}  // namespace kestrovan
