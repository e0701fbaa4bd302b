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
/// Per frame: the frame is converted to grey; faces come from a full scan of a downscaled
/// copy now and then and from searches near the faces already known in between
/// (FaceTracker); each face found gets landmarks and a pose. A face the search misses is
/// reported as last seen until the next full scan, so `multi` stays true while a second
/// face is around. With the default options a 640 x 480 frame takes a few milliseconds on
/// one core; `naive()` scans every frame at full size instead (the reference for
/// benchmarks and tests).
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
        /// Frames from one full scan to the next (1, or less: every frame); also the most
        /// frames a face may be in view before it is noticed.
        int fullScanInterval = 6;
        /// How far around a known face a search looks, as a fraction of its size.
        double searchMargin = 0.25;
        /// Width in pixels the known face is scaled to for a search (at least about 80,
        /// the detector's smallest face); the search finds it from about 0.8 to 1.45 times
        /// its previous size, so it may come closer faster than it may move away.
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
