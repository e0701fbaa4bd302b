#pragma once
// The contract through which the session drives a camera engine.

#include "KestrovanLive/capture/CameraPreview.h"
#include "KestrovanLive/capture/LightingAnalyzer.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/shared/DepthSignal.h"
#include "KestrovanLive/shared/FaceState.h"
#include "KestrovanLive/shared/FrameProof.h"
#include "KestrovanLive/shared/FrameSpec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrovan {

class ClipRecorder;

/// The per-frame handler: called on the main thread once per processed frame.
using FaceHandler = std::function<void(const FaceState&)>;

/// The presentation-attack analyser's state as the session reads it.
struct PadScore {
    /// The moving average, clamped to 0..1.
    float score = 0.0f;
    /// The highest per-frame score, clamped to 0..1.
    float peak = 0.0f;
    /// Frames analysed since the last reset.
    std::int64_t count = 0;

    friend bool operator==(const PadScore&, const PadScore&) = default;
};

/// A camera engine as the session sees it. Engines are long-lived objects shared by the
/// controller and the preview, so the contract is neither copyable nor movable. Every
/// operation is called on the main thread and none throws: a missing value is none, -1
/// for a brightness, 0 for a score.
class FaceCamera {
public:
    FaceCamera() = default;
    FaceCamera(const FaceCamera&) = delete;
    FaceCamera& operator=(const FaceCamera&) = delete;
    virtual ~FaceCamera() = default;

    /// Camera permission was refused.
    virtual bool accessDenied() const = 0;
    /// The lighting measurement of the last analysed frame.
    virtual LightingAnalyzer::LightingState lightingState() const = 0;
    /// Size and JPEG quality of the selfie proof.
    virtual FrameSpec selfieSpec() const = 0;
    virtual void setSelfieSpec(const FrameSpec& spec) = 0;
    /// Size and JPEG quality of every other proof frame.
    virtual FrameSpec actionSpec() const = 0;
    virtual void setActionSpec(const FrameSpec& spec) = 0;
    /// While set, every converted frame is appended to this recorder.
    virtual std::shared_ptr<ClipRecorder> clip() const = 0;
    virtual void setClip(std::shared_ptr<ClipRecorder> recorder) = 0;
    /// Replaces the handler, asks for permission if needed and starts capture.
    virtual void start(FaceHandler onFace) = 0;
    /// Stops capture; the latest frame, lighting, PAD state and clip stay as they are.
    virtual void stop() = 0;
    /// Frame counter, for log records only.
    virtual std::int64_t framesDelivered() const = 0;
    /// Rebuilds the capture pipeline.
    virtual void restart() = 0;
    /// Clears the presentation-attack analyser's state.
    virtual void resetPad() = 0;
    /// The analyser's score, peak and frame count.
    virtual PadScore padScore() const = 0;
    /// The latest frame at `selfieSpec`, proving no action; none before the first frame.
    virtual std::optional<FrameProof> grabSelfie() const = 0;
    /// The latest frame at `actionSpec`, tagged with `action`; none before the first frame.
    virtual std::optional<FrameProof> grabFrame(std::optional<std::string> action) const = 0;
    /// Mean brightness (0..255) of the centre third of the latest frame, or -1.
    virtual float sampleFaceLuma() const = 0;
    /// A new live preview of this engine's capture.
    virtual std::shared_ptr<CameraPreview> makePreview() = 0;
    /// The depth relief seen since the last PAD reset, when the engine measures depth.
    virtual std::optional<DepthSignal> depthSignal() const = 0;
    /// The last pose debug text.
    virtual std::string poseDebug() const = 0;
    /// The camera description record.
    virtual Value cameraInfo() const = 0;
};

}  // namespace kestrovan
