#pragma once
// The state and the rules that every camera engine shares.

#include "KestrovanLive/capture/FaceCamera.h"
#include "KestrovanLive/capture/LightingAnalyzer.h"
#include "KestrovanLive/capture/PadAnalyzer.h"
#include "KestrovanLive/platform/image/Bitmap.h"
#include "KestrovanLive/platform/runtime/MainLoop.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan {

/// Implements the parts of `FaceCamera` that are the same in every engine: the specs and
/// the clip reference, the proof-frame grabs, the face-brightness sample, the PAD score and
/// reset, the lighting state, the pose text and the live previews. An engine derives from
/// it, does its capture on its own queue, and feeds each converted frame to `acceptFrame`
/// and each face measurement to `deliverFace` (or `deliverFaceThrough`).
///
/// `stateLock` guards `state` (written on the camera queue, read and reset on the main
/// thread). Readers copy what they need under it and do the work after releasing it.
class FaceCameraBase : public FaceCamera {
public:
    /// The face centre the lighting analysis always uses, not the measured face.
    static constexpr float lightingCx = 0.5f;
    static constexpr float lightingCy = 0.46f;
    /// The analysers run on every this-many-th frame.
    static constexpr std::int64_t analysisInterval = 6;

    bool accessDenied() const override;
    LightingAnalyzer::LightingState lightingState() const override;
    FrameSpec selfieSpec() const override;
    void setSelfieSpec(const FrameSpec& spec) override;
    FrameSpec actionSpec() const override;
    void setActionSpec(const FrameSpec& spec) override;
    std::shared_ptr<ClipRecorder> clip() const override;
    void setClip(std::shared_ptr<ClipRecorder> recorder) override;
    void resetPad() override;
    PadScore padScore() const override;
    std::optional<FrameProof> grabSelfie() const override;
    std::optional<FrameProof> grabFrame(std::optional<std::string> action) const override;
    float sampleFaceLuma() const override;
    /// A preview that is shown every frame passed to `acceptFrame` from now on.
    std::shared_ptr<CameraPreview> makePreview() override;
    std::string poseDebug() const override;

    /// The proof-frame rule: the frame cut to `spec`'s aspect ratio and scaled to its
    /// size, JPEG at its quality, standard base64. None when encoding fails.
    static std::optional<FrameProof> makeProof(const Bitmap& frame, const FrameSpec& spec,
                                               std::optional<std::string> action);

protected:
    /// What the engines share, with the values at construction.
    struct SharedState {
        /// Shared so that each delivered face copies a pointer, not the handler.
        std::shared_ptr<const FaceHandler> onFace;
        bool accessDenied = false;
        FrameSpec selfieSpec{540, 720, 0.85};
        FrameSpec actionSpec{480, 640, 0.7};
        PadAnalyzer pad;
        LightingAnalyzer::LightingState lightingState;
        /// The most recent converted frame.
        std::optional<Bitmap> latest;
        std::shared_ptr<ClipRecorder> clip;
        std::string lastPoseDebug;
    };

    /// `mainLoop` is where `deliverFace` calls the handler.
    explicit FaceCameraBase(LoopRef mainLoop);

    /// Stores a new handler; the previous one is released after the lock.
    void replaceHandler(FaceHandler onFace);

    /// One converted frame: it becomes `latest`, goes to the clip and the previews, and
    /// when `analyse` is set the PAD analyser and then the lighting analyser (at the fixed
    /// centre) run on it. Called on the camera queue; takes `stateLock` itself.
    void acceptFrame(const Bitmap& image, bool analyse);

    /// Posts a call of the handler held at this moment, with `face`, to the main loop.
    /// Nothing happens without a handler. Any thread.
    void deliverFace(const FaceState& face);

    /// Posts to the main loop a call, with `face`, of the handler held when the call runs,
    /// made only if `engine` (this engine, held weakly) still exists then and a handler is
    /// set. Any thread.
    void deliverFaceThrough(std::weak_ptr<const FaceCameraBase> engine, const FaceState& face);

    /// Records a refused camera permission. Any thread.
    void markAccessDenied();

    /// Stores the pose debug text of the last measured face. Any thread.
    void storePoseDebug(std::string text);

    mutable std::mutex stateLock;
    /// Guarded by `stateLock`.
    SharedState state;
    /// Keeps no state: used outside the lock.
    LightingAnalyzer lighting;

private:
    std::optional<FrameProof> grab(bool selfie, std::optional<std::string> action) const;

    LoopRef mainLoop_;
    /// The previews handed out; guarded by `stateLock`.
    std::vector<std::weak_ptr<CameraPreview>> previews_;
};

}  // namespace kestrovan
