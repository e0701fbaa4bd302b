#include "KestrovanLive/session/SessionEnvironment.h"

#include <mutex>

namespace kestrovan {

namespace {

/// No camera: permission reads as refused, no frame ever arrives, every grab is none.
class UnavailableCamera final : public FaceCamera {
public:
    bool accessDenied() const override { return true; }
    LightingAnalyzer::LightingState lightingState() const override { return {}; }
    FrameSpec selfieSpec() const override {
        std::lock_guard guard(mutex_);
        return selfie_;
    }
    void setSelfieSpec(const FrameSpec& spec) override {
        std::lock_guard guard(mutex_);
        selfie_ = spec;
    }
    FrameSpec actionSpec() const override {
        std::lock_guard guard(mutex_);
        return action_;
    }
    void setActionSpec(const FrameSpec& spec) override {
        std::lock_guard guard(mutex_);
        action_ = spec;
    }
    std::shared_ptr<ClipRecorder> clip() const override {
        std::lock_guard guard(mutex_);
        return clip_;
    }
    void setClip(std::shared_ptr<ClipRecorder> recorder) override {
        std::lock_guard guard(mutex_);
        clip_ = std::move(recorder);
    }
    void start(FaceHandler) override {}
    void stop() override {}
    std::int64_t framesDelivered() const override { return 0; }
    void restart() override {}
    void resetPad() override {}
    PadScore padScore() const override { return {}; }
    std::optional<FrameProof> grabSelfie() const override { return std::nullopt; }
    std::optional<FrameProof> grabFrame(std::optional<std::string>) const override { return std::nullopt; }
    float sampleFaceLuma() const override { return -1.0f; }
    std::shared_ptr<CameraPreview> makePreview() override { return std::make_shared<CameraPreview>(); }
    std::optional<DepthSignal> depthSignal() const override { return std::nullopt; }
    std::string poseDebug() const override { return {}; }
    Value cameraInfo() const override { return Value::object(); }

private:
    mutable std::mutex mutex_;
    FrameSpec selfie_{540, 720, 0.85};
    FrameSpec action_{480, 640, 0.7};
    std::shared_ptr<ClipRecorder> clip_;
};

}  // namespace

std::shared_ptr<FaceCamera> unavailableCamera() { return std::make_shared<UnavailableCamera>(); }

SessionEnvironment SessionEnvironment::standard(MainLoop& loop) {
    SessionEnvironment environment;
    environment.loop = &loop;
    return environment;
}

}  // namespace kestrovan
