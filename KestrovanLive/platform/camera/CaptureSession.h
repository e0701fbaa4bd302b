#pragma once
// A capture session: frames from one camera to its outputs, on a capture thread.

#include "KestrovanLive/platform/camera/CaptureDevice.h"
#include "KestrovanLive/platform/camera/CaptureDeviceInput.h"
#include "KestrovanLive/platform/camera/CaptureError.h"
#include "KestrovanLive/platform/camera/VideoDataOutput.h"
#include "KestrovanLive/platform/runtime/Notifier.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrovan {

/// Streams from the camera of its input to its outputs. Configuration (inputs, outputs,
/// preset) goes between `beginConfiguration` and `commitConfiguration`, on one thread
/// (the owner's queue), as do `startRunning` and `stopRunning`; the frames are read on a
/// capture thread of the session's own, from which each output passes them on to its
/// delegate's queue.
///
/// Notifications (observers are called on the thread that notices):
/// - runtime error: the camera failed to start or stopped delivering (unplugged); the
///   session is then no longer running;
/// - was interrupted / interruption ended: another program held the camera when streaming
///   was to start; the session keeps trying every `interruptionRetry` and reports the end
///   of the interruption once it streams. It counts as running meanwhile.
class CaptureSession {
public:
    /// The size asked of the camera.
    enum class Preset {
        high,  ///< the camera's format nearest 1280 x 720
    };

    static constexpr FrameSize highPresetSize{1280, 720};
    static constexpr std::chrono::milliseconds interruptionRetry{1000};

    CaptureSession() = default;
    /// Stops running.
    ~CaptureSession();

    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    /// Configuration changes made until the matching commit take effect together: a session
    /// that runs streams again from its new input at the commit.
    void beginConfiguration();
    void commitConfiguration();
    void setSessionPreset(Preset preset);
    Preset sessionPreset() const;

    /// One input at most.
    bool canAddInput(const CaptureDeviceInput& input) const;
    void addInput(std::shared_ptr<CaptureDeviceInput> input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;

    /// Any number of distinct outputs; each is connected to the input's camera.
    bool canAddOutput(const VideoDataOutput& output) const;
    void addOutput(std::shared_ptr<VideoDataOutput> output);
    void removeOutput(const std::shared_ptr<VideoDataOutput>& output);
    std::vector<std::shared_ptr<VideoDataOutput>> outputs() const;

    /// Starts streaming from the input's camera (returning once it streams, fails or is
    /// found busy). Without an input the session runs but nothing flows. A camera that
    /// fails to start is reported as a runtime error, and the session does not run.
    void startRunning();
    /// Stops streaming; returns once the capture thread has ended.
    void stopRunning();
    bool isRunning() const;
    bool isInterrupted() const;

    [[nodiscard]] ObserverToken observeRuntimeError(std::function<void(const CaptureError&)> observer);
    [[nodiscard]] ObserverToken observeWasInterrupted(std::function<void()> observer);
    [[nodiscard]] ObserverToken observeInterruptionEnded(std::function<void()> observer);

private:
    void connectOutputs();
    void startLocked(std::unique_lock<std::mutex>& lock);
    void stopLocked(std::unique_lock<std::mutex>& lock);
    void capture(std::shared_ptr<CaptureDevice> device, std::vector<std::shared_ptr<VideoDataOutput>> outputs,
                 bool interrupted);
    /// Waits `interruptionRetry` or until stopped; whether to go on.
    bool waitToRetry();
    /// The capture thread's end after a failure.
    void fail(CaptureDevice& device, const CaptureError& error);

    mutable std::mutex lock_;
    std::condition_variable retrySignal_;
    Preset preset_ = Preset::high;
    int configurationDepth_ = 0;
    bool changed_ = false;
    std::shared_ptr<CaptureDeviceInput> input_;
    /// Inputs removed since the last commit; they close their devices at the commit.
    std::vector<std::shared_ptr<CaptureDeviceInput>> retired_;
    /// The device the capture thread reads, from the start of streaming to the stop.
    std::shared_ptr<CaptureDevice> streamingDevice_;
    std::vector<std::shared_ptr<VideoDataOutput>> outputs_;
    bool running_ = false;
    bool interrupted_ = false;
    bool stopping_ = false;
    std::thread thread_;

    Notifier<CaptureError> runtimeError_;
    Notifier<> wasInterrupted_;
    Notifier<> interruptionEnded_;
};

}  // namespace kestrovan
