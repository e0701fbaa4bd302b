#pragma once
// Internal: which faces are in the frame, found by full scans now and then and by searches
// near each known face in between.

#include "KestrovanLive/platform/landmarks/FaceObservation.h"
#include "KestrovanLive/platform/landmarks/HogFaceScanner.h"

#include <optional>
#include <vector>

namespace kestrovan {

/// Keeps the list of faces from frame to frame.
///
/// A full scan runs on the first frame, after `reset`, whenever no face is known, and
/// otherwise every `fullScanInterval` frames, so a face that enters is noticed within that
/// many frames. Between full scans each known face is searched for near its last box. A
/// face the search misses is held (reported as last seen) until the next full scan decides
/// whether it is still there, so a second face once noticed keeps `multi` true until then
/// instead of flickering. When the search misses every face, the full scan runs at once.
class FaceTracker {
public:
    struct Face {
        /// Detector box in frame pixels.
        dlib::rectangle box;
        /// Found in this frame; false for a held face.
        bool seen = true;
        /// Filled by the caller for faces it measured; kept for held faces.
        std::optional<FaceObservation> observation;
    };

    /// `fullScanInterval` 1 scans every frame.
    FaceTracker(HogFaceScanner scanner, int fullScanInterval);

    /// The faces of `frame`, held ones included. Faces found in this frame have no
    /// observation yet.
    std::vector<Face>& update(const GreyFrame& frame);
    /// Whether the last `update` ran a full scan.
    bool scanned() const noexcept { return scanned_; }
    /// Forgets every face; the next frame is scanned in full.
    void reset() noexcept;

private:
    void fullScan(const GreyFrame& frame);

    HogFaceScanner scanner_;
    int interval_;
    int sinceScan_ = 0;
    bool scanned_ = false;
    int width_ = 0;  // of the frames faces_ belongs to
    int height_ = 0;
    std::vector<Face> faces_;
};

}  // namespace kestrovan
