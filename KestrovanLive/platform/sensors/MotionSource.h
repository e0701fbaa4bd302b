#pragma once
// The platform's motion manager: device-motion samples at a fixed rate on the main loop.

#include "KestrovanLive/platform/runtime/MainLoop.h"
#include "KestrovanLive/platform/sensors/DeviceMotion.h"

#include <functional>
#include <memory>
#include <optional>

namespace kestrovan {

/// A source of device-motion samples. Used on the loop thread only; the loop must outlive
/// the source's updates (stop them, or destroy the source, before the loop goes).
class MotionSource {
public:
    /// Receives each update on the loop thread: a sample, or none when the sensors could not
    /// be read this time.
    using Handler = std::function<void(const std::optional<DeviceMotion>&)>;

    virtual ~MotionSource() = default;

    /// Whether this machine can report device motion at all.
    virtual bool isDeviceMotionAvailable() const = 0;

    /// Starts updates every `interval` of loop time on `loop`, the first one interval after
    /// the start. Does nothing when device motion is unavailable. Starting again while
    /// updating replaces the handler and the interval.
    virtual void startDeviceMotionUpdates(MainLoop& loop, Duration interval, Handler handler) = 0;

    /// Stops the updates; the handler is not called again. Stopping when idle does nothing.
    virtual void stopDeviceMotionUpdates() = 0;

    /// Whether updates are running.
    virtual bool isDeviceMotionActive() const = 0;
};

/// A motion source whose updates read one sample on a timer of the loop. Subclasses say
/// how a sample is read. Destroying it stops the updates.
class PolledMotionSource : public MotionSource {
public:
    ~PolledMotionSource() override;

    void startDeviceMotionUpdates(MainLoop& loop, Duration interval, Handler handler) override;
    void stopDeviceMotionUpdates() override;
    bool isDeviceMotionActive() const override;

protected:
    PolledMotionSource() = default;

    /// Reads the sample of the update due at `now` (loop time); none when it cannot be read.
    virtual std::optional<DeviceMotion> readSample(LoopTime now) = 0;

    /// Told when updates start, so that a subclass can reset what it keeps between samples.
    virtual void updatesStarting() {}

private:
    struct Run;
    void schedule();

    std::shared_ptr<Run> run_;  // the current run of updates; none when idle
};

}  // namespace kestrovan
