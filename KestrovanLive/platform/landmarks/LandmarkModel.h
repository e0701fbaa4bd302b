#pragma once
// The face detector and 68-point shape predictor that landmark detectors run.

#include <filesystem>
#include <memory>

namespace kestrovan {

/// dlib's HOG frontal face detector and a 68-point shape predictor loaded from a file
/// (Debian's libdlib-data installs one; its training data allows research use only, see the
/// README). Loading takes most of a second and about 40 MiB, so one loaded model serves any
/// number of detectors: it is immutable and may be read from any thread.
class LandmarkModel {
    struct Key {
        explicit Key() = default;
    };

public:
    /// The dlib objects; defined in DlibModel.h for the detector's own code.
    struct Parts;

    /// Loads `file`, or the build's default model (`build::landmarkModelFile`) when it is
    /// empty. Throws LandmarkModelError when the file is missing, unreadable or not a
    /// 68-point shape predictor.
    static std::shared_ptr<const LandmarkModel> load(const std::filesystem::path& file = {});

    /// The process's one loaded model of `file` (the build's default when empty): loaded by
    /// the first call, given to every later one while anything still holds it, and released
    /// with the last holder, so that two camera engines running at once share one model and
    /// a process that no longer measures faces does not keep it. A host that runs sessions
    /// one after another and wants the next one to start without the load keeps a
    /// reference. Thread-safe: calls for a model being loaded wait for that load. Throws as
    /// `load` does; a failed load is tried again by the next call.
    static std::shared_ptr<const LandmarkModel> shared(const std::filesystem::path& file = {});

    LandmarkModel(Key, std::filesystem::path file, std::unique_ptr<Parts> parts);
    LandmarkModel(const LandmarkModel&) = delete;
    LandmarkModel& operator=(const LandmarkModel&) = delete;
    ~LandmarkModel();

    /// The file the shape predictor was read from.
    const std::filesystem::path& file() const noexcept { return file_; }
    const Parts& parts() const noexcept { return *parts_; }

private:
    std::filesystem::path file_;
    std::unique_ptr<Parts> parts_;
};

}  // namespace kestrovan
