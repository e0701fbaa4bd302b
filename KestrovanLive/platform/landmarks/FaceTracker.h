#pragma once
// Internal: which faces are in the frame, found by a full scan spread over several frames
// and by searches near each known face.

#include "KestrovanLive/platform/landmarks/FaceObservation.h"
#include "KestrovanLive/platform/landmarks/HogFaceScanner.h"
#include "KestrovanLive/platform/landmarks/ScanPlan.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrovan {

/// Keeps the list of faces from frame to frame.
///
/// The first frame, the first after `reset` or a change of frame size, and a frame in
/// which the search misses every known face are scanned in full at once. Otherwise each
/// frame runs one slot of the full scan's parts (ScanPlan), so that the full scan is done
/// once every `fullScanInterval` frames without any frame doing all of it: a face that
/// enters anywhere is found within that many frames. Each known face is searched for near
/// its last box. A face the search misses is held (reported as last seen) until a part
/// finds it again or a whole round of parts has run since it was last seen, so a second
/// face once noticed keeps `multi` true until then instead of flickering.
///
/// `fullScanInterval` 1 (or less) scans every frame in full and searches nothing.
class FaceTracker {
public:
    struct Face {
        /// Detector box in frame pixels.
        dlib::rectangle box;
        /// Found in this frame; false for a held face.
        bool seen = true;
        /// Filled by the caller for faces it measured; kept for held faces.
        std::optional<FaceObservation> observation;
        /// The update that last found it.
        std::int64_t seenAt = 0;
        /// The detector filter the last search found it with (-1: found by a scan).
        int filter = -1;
    };

    FaceTracker(HogFaceScanner scanner, int fullScanInterval);

    /// The faces of `frame`, held ones included, those found in this frame first. Faces
    /// found in this frame have no observation yet.
    std::vector<Face>& update(const GreyFrame& frame);
    /// Whether the last `update` scanned the frame in full at once.
    bool scanned() const noexcept { return scanned_; }
    /// Forgets every face; the next frame is scanned in full.
    void reset() noexcept;

private:
    void fullScan(const GreyFrame& frame);
    void scanNextParts(const GreyFrame& frame);

    HogFaceScanner scanner_;
    int interval_;
    std::int64_t updates_ = 0;  // since the last reset
    int nextSlot_ = 0;
    bool scanned_ = false;
    int width_ = 0;  // of the frames faces_ belongs to
    int height_ = 0;
    std::optional<ScanPlan> plan_;  // for frames of that size
    std::vector<Face> faces_;
};

}  // namespace kestrovan
