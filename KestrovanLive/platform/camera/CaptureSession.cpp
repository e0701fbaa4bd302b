/*
 * Runs a camera on a capture thread and hands its frames to the outputs. Public calls change the
 * shared state under one mutex, which `startLocked` and `stopLocked` release while they use the
 * device or join the thread. Adding or removing an input or output marks the configuration
 * changed, and the outermost commit then restarts a running stream. A busy camera keeps the thread
 * retrying, while other capture errors end the run and reach the runtime error observers.
 */
#include "KestrovanLive/platform/camera/CaptureSession.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace kestrovan {

namespace {

FrameSize presetSize(CaptureSession::Preset) { return CaptureSession::highPresetSize; }

}  // namespace

CaptureSession::~CaptureSession() { stopRunning(); }

void CaptureSession::beginConfiguration() {
    std::lock_guard guard(lock_);
    ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
    std::unique_lock lock(lock_);
    // Pairs nest by count: inside an open configuration, `addInput` takes the depth from 1 to 2
    // and back to 1, so nothing restarts until the outer commit reaches 0. The test keeps an
    // unmatched commit from making the depth negative.
    if (configurationDepth_ > 0) --configurationDepth_;
    if (configurationDepth_ > 0 || !changed_) return;
    changed_ = false;
    // Saved first, because `stopLocked` clears `running_`.
    const bool restart = running_;
    if (restart) stopLocked(lock);
    // Removed inputs close their devices only now that nothing streams from them.
    std::vector<std::shared_ptr<CaptureDeviceInput>> retired = std::move(retired_);
    retired_.clear();
    // Dropping the last reference to an input closes its device, so this is done without holding
    // the mutex.
    lock.unlock();
    retired.clear();
    lock.lock();
    if (restart) startLocked(lock);
}

void CaptureSession::setSessionPreset(Preset preset) {
    std::lock_guard guard(lock_);
    preset_ = preset;
}

CaptureSession::Preset CaptureSession::sessionPreset() const {
    std::lock_guard guard(lock_);
    return preset_;
}

bool CaptureSession::canAddInput(const CaptureDeviceInput&) const {
    std::lock_guard guard(lock_);
    return !input_;
}

void CaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input) {
    {
        std::lock_guard guard(lock_);
        if (input_ || !input) return;
        input_ = std::move(input);
        changed_ = true;
        for (const auto& output : outputs_) output->setConnection(std::make_shared<VideoConnection>(*input_->device()));
    }
    // This empty pair applies the change at once when no configuration is open, and otherwise
    // leaves it to the outer commit. The block above has to release the mutex first, as both calls
    // lock it.
    beginConfiguration();
    commitConfiguration();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    {
        std::lock_guard guard(lock_);
        if (!input || input_ != input) return;
        retired_.push_back(std::move(input_));
        input_.reset();
        changed_ = true;
        for (const auto& output : outputs_) output->setConnection(nullptr);
    }
    beginConfiguration();
    commitConfiguration();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard guard(lock_);
    if (!input_) return {};
    return {input_};
}

bool CaptureSession::canAddOutput(const VideoDataOutput& output) const {
    std::lock_guard guard(lock_);
    return std::none_of(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o.get() == &output; });
}

void CaptureSession::addOutput(std::shared_ptr<VideoDataOutput> output) {
    {
        std::lock_guard guard(lock_);
        if (!output || std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end()) return;
        output->setConnection(input_ ? std::make_shared<VideoConnection>(*input_->device()) : nullptr);
        outputs_.push_back(std::move(output));
        changed_ = true;
    }
    beginConfiguration();
    commitConfiguration();
}

void CaptureSession::removeOutput(const std::shared_ptr<VideoDataOutput>& output) {
    {
        std::lock_guard guard(lock_);
        const auto it = std::find(outputs_.begin(), outputs_.end(), output);
        if (it == outputs_.end()) return;
        (*it)->setConnection(nullptr);
        outputs_.erase(it);
        changed_ = true;
    }
    beginConfiguration();
    commitConfiguration();
}

std::vector<std::shared_ptr<VideoDataOutput>> CaptureSession::outputs() const {
    std::lock_guard guard(lock_);
    return outputs_;
}

void CaptureSession::startRunning() {
    std::unique_lock lock(lock_);
    if (running_) return;
    startLocked(lock);
}

void CaptureSession::stopRunning() {
    std::unique_lock lock(lock_);
    stopLocked(lock);
}

bool CaptureSession::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

bool CaptureSession::isInterrupted() const {
    std::lock_guard guard(lock_);
    return interrupted_;
}

void CaptureSession::startLocked(std::unique_lock<std::mutex>& lock) {
    // A finished thread stays joinable until it is joined, and assigning a new thread over a
    // joinable one would terminate the program. The mutex is released for the join because an
    // observer still running on that thread may need it.
    if (thread_.joinable()) {
        // The capture thread of an earlier run ended after a failure.
        std::thread ended = std::move(thread_);
        lock.unlock();
        ended.join();
        lock.lock();
    }
    stopping_ = false;
    running_ = true;
    // Without an input the session counts as running but has no thread; the commit after a later
    // `addInput` sees `running_` and starts the stream.
    if (!input_) return;
    const std::shared_ptr<CaptureDevice> device = input_->device();
    // The capture thread gets its own copy of the list, so it needs no lock for each frame; a
    // changed list reaches it through a restart.
    const auto outputs = outputs_;
    const FrameSize size = presetSize(preset_);

    lock.unlock();
    bool busy = false;
    try {
        device->startStreaming(size);
    } catch (const CaptureError& error) {
        if (error.kind() != CaptureError::Kind::busy) {
            lock.lock();
            // `running_` was set before the attempt, so a failed start has to undo it. Observers
            // are called with the mutex released, so they can ask for the session's state.
            running_ = false;
            lock.unlock();
            runtimeError_.notify(error);
            lock.lock();
            return;
        }
        busy = true;
    }
    lock.lock();
    interrupted_ = busy;
    streamingDevice_ = device;
    // The thread starts even when the camera is busy, since it is the one that retries.
    thread_ = std::thread(&CaptureSession::capture, this, device, outputs, busy);
    if (busy) {
        lock.unlock();
        wasInterrupted_.notify();
        lock.lock();
    }
}

void CaptureSession::stopLocked(std::unique_lock<std::mutex>& lock) {
    stopping_ = true;
    running_ = false;
    interrupted_ = false;
    const std::shared_ptr<CaptureDevice> device = std::move(streamingDevice_);
    streamingDevice_.reset();
    std::thread capturing = std::move(thread_);
    // The capture thread takes this mutex in `waitToRetry` and `fail`, so joining it with the
    // mutex held could deadlock.
    lock.unlock();
    retrySignal_.notify_all();
    // The signal above ends a retry wait and `wake` ends a wait for a frame, so the join can
    // finish in either state. The stream is stopped only after the join, when the thread no longer
    // reads from it.
    if (device) device->wake();
    if (capturing.joinable()) capturing.join();
    if (device) device->stopStreaming();
    lock.lock();
}

bool CaptureSession::waitToRetry() {
    std::unique_lock lock(lock_);
    // The predicate ignores spurious wakeups and also catches a stop requested before the wait
    // began.
    retrySignal_.wait_for(lock, interruptionRetry, [this] { return stopping_; });
    return !stopping_;
}

void CaptureSession::capture(std::shared_ptr<CaptureDevice> device, std::vector<std::shared_ptr<VideoDataOutput>> outputs,
                             bool interrupted) {
    ::pthread_setname_np(::pthread_self(), "kv.capture");
    try {
        if (interrupted) {
            FrameSize size;
            for (;;) {
                if (!waitToRetry()) return;
                {
                    std::lock_guard guard(lock_);
                    size = presetSize(preset_);
                }
                try {
                    device->startStreaming(size);
                    break;
                } catch (const CaptureError& error) {
                    // Busy means another round of waiting; any other kind leaves the loop for the
                    // outer handler, which calls `fail`.
                    if (error.kind() != CaptureError::Kind::busy) throw;
                }
            }
            {
                std::lock_guard guard(lock_);
                interrupted_ = false;
            }
            interruptionEnded_.notify();
        }
        for (;;) {
            std::optional<RawFrame> frame = device->nextFrame();
            if (!frame) return;
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                // The last output is offered the frame as an rvalue, so its buffer can be moved
                // instead of copied. With two outputs, i = 0 is offered the frame itself and i = 1
                // the moved one.
                outputs[i]->offer(i + 1 == outputs.size() ? std::move(*frame) : *frame);
            }
        }
    } catch (const CaptureError& error) {
        fail(*device, error);
    }
}

void CaptureSession::fail(CaptureDevice& device, const CaptureError& error) {
    // A lost camera is opened afresh when streaming starts again.
    device.close();
    {
        std::lock_guard guard(lock_);
        // A stop under way has already cleared these flags, so a failure that overlaps it is not
        // reported.
        if (stopping_) return;
        running_ = false;
        interrupted_ = false;
    }
    runtimeError_.notify(error);
}

ObserverToken CaptureSession::observeRuntimeError(std::function<void(const CaptureError&)> observer) {
    return runtimeError_.observe(std::move(observer));
}

ObserverToken CaptureSession::observeWasInterrupted(std::function<void()> observer) {
    return wasInterrupted_.observe(std::move(observer));
}

ObserverToken CaptureSession::observeInterruptionEnded(std::function<void()> observer) {
    return interruptionEnded_.observe(std::move(observer));
}

}  // namespace kestrovan
