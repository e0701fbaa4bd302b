#pragma once
// Face and landmark detection on camera frames with dlib, head pose with OpenCV.

#include "KestrovanLive/platform/landmarks/FaceObservation.h"
#include "KestrovanLive/platform/landmarks/LandmarkModel.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovan {

/// The landmark detection of the camera engine: dlib's HOG face detector finds the faces,
/// its 68-point shape predictor places the landmarks, OpenCV's solvePnP on a generic face
/// gives the head pose (HeadPoseSolver), and ShapeObservation turns them into observations.
///
/// Per frame: the frame is converted to grey; the faces come from a full scan of a
/// downscaled copy on the first frame (and whenever the known faces are all lost), and
/// after that from searches near the known faces and from one part of the full scan per
/// frame, so that the whole scan is done every `fullScanInterval` frames without any frame
/// doing it all (FaceTracker, ScanPlan): a face that enters anywhere is noticed within that
/// many frames. Each face found gets landmarks and a pose. A face the search misses is
/// reported as last seen until the scan's parts have all run without finding it, so
/// `multi` stays true while a second face is around. With the default options a frame of
/// a 640 x 480 webcam takes about 2.5 to 3.5 ms of one core; `naive()` scans every frame in
/// full at full size instead (the reference for benchmarks and tests).
///
/// Not thread-safe: one detector serves one camera queue. Several detectors may share one
/// LandmarkModel.
class DlibLandmarkDetector final : public FaceLandmarkDetector {
public:
    struct Options {
        /// The shape predictor to load; empty: the build's default (KV_LANDMARK_MODEL_FILE,
        /// Debian's libdlib-data by default). Ignored when a loaded model is given.
        std::filesystem::path modelFile;
        /// Longer side, in pixels, of the downscaled copy full scans run on (0: full size).
        /// Faces smaller than about 80 / scanLongSide of the frame's longer side are not
        /// found; 320 finds faces of a quarter of the frame and up.
        int scanLongSide = 320;
        /// Frames one full scan is spread over (1, or less: every frame is scanned in full
        /// and nothing is searched); also the most frames a face may be in view before it
        /// is noticed.
        int fullScanInterval = 6;
        /// How far around a known face a search looks, as a fraction of its size.
        double searchMargin = 0.25;
        /// Width in pixels the known face is scaled to for a search (at least about 80,
        /// the detector's smallest face); the search finds it from about 0.7 to 1.35 times
        /// its previous size (a face that changes faster between two frames is found again
        /// by the full scan that follows the miss).
        int searchFaceSize = 80;
        /// Added to the face detector's threshold; above 0 rejects weak detections.
        double detectionThreshold = 0.0;
        /// Focal length of the camera as a multiple of the frame's longer side.
        double focalLength = 1.05;
    };

    /// Full-size HOG detection on every frame, then landmarks and pose.
    static Options naive();

    /// The default model (`LandmarkModel::shared()`: loaded unless a detector or a host
    /// holds it already) with the default options; throws LandmarkModelError when it cannot
    /// be loaded.
    DlibLandmarkDetector();
    /// The model named by `options`, shared as `LandmarkModel::shared` shares it; throws
    /// LandmarkModelError when it cannot be loaded.
    explicit DlibLandmarkDetector(Options options);
    /// Uses an already loaded `model` (not null).
    DlibLandmarkDetector(std::shared_ptr<const LandmarkModel> model, Options options);
    DlibLandmarkDetector(const DlibLandmarkDetector&) = delete;
    DlibLandmarkDetector& operator=(const DlibLandmarkDetector&) = delete;
    ~DlibLandmarkDetector() override;

    /// The faces in `frame`, faces held from earlier frames last; none only when the detection
    /// itself failed (out of memory). Frames too small to hold a face give an empty list.
    std::optional<std::vector<FaceObservation>> detect(const Bitmap& frame) override;
    /// Forgets the known faces: the next frame is scanned in full.
    void reset() override;

    const std::shared_ptr<const LandmarkModel>& model() const noexcept { return model_; }

private:
    struct Pipeline;

    std::shared_ptr<const LandmarkModel> model_;
    std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace kestrovan
