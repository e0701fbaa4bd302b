/*
 * Passes frames from the capturing side to the delegate's queue through a mailbox that holds one
 * frame. offer stores the newest frame and posts a job if none is waiting; deliver runs as that
 * job, empties the mailbox, converts the frame and calls the delegate. The lock covers only the
 * exchange of state, not posting, conversion or the delegate's call.
 */
#include "KestrovanLive/platform/camera/VideoDataOutput.h"

#include "KestrovanLive/platform/camera/FrameConverter.h"

#include <utility>

namespace kestrovan {

/// What the output shares with the jobs it posts: they may outlive it.
struct VideoDataOutput::Mailbox {
    std::mutex lock;
    std::weak_ptr<SampleBufferDelegate> delegate;
    std::shared_ptr<SerialExecutor> queue;
    std::shared_ptr<VideoConnection> connection;
    /// The newest frame not yet taken by the queue.
    std::optional<RawFrame> pending;
    /// A delivery job is on the queue.
    bool scheduled = false;
    std::uint64_t dropped = 0;
};

VideoDataOutput::VideoDataOutput() : mailbox_(std::make_shared<Mailbox>()) {}

void VideoDataOutput::setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate,
                                              std::shared_ptr<SerialExecutor> queue) {
    std::lock_guard guard(mailbox_->lock);
    mailbox_->delegate = std::move(delegate);
    std::swap(mailbox_->queue, queue);  // the old queue is released after the lock
}

std::shared_ptr<VideoConnection> VideoDataOutput::connection() const {
    std::lock_guard guard(mailbox_->lock);
    return mailbox_->connection;
}

void VideoDataOutput::setConnection(std::shared_ptr<VideoConnection> connection) {
    std::lock_guard guard(mailbox_->lock);
    // The parameter outlives the guard, so the old connection is released after unlocking.
    std::swap(mailbox_->connection, connection);
}

std::uint64_t VideoDataOutput::droppedFrames() const {
    std::lock_guard guard(mailbox_->lock);
    return mailbox_->dropped;
}

void VideoDataOutput::offer(RawFrame frame) {
    std::shared_ptr<SerialExecutor> queue;
    {
        std::lock_guard guard(mailbox_->lock);
        // Frames turned away here are not counted as dropped.
        if (!mailbox_->queue || mailbox_->delegate.expired()) return;
        // Three frames offered before the job runs post one job, add 2 to the count and deliver
        // the third.
        if (mailbox_->pending) ++mailbox_->dropped;
        mailbox_->pending = std::move(frame);
        if (mailbox_->scheduled) return;  // the queued job takes the newest frame
        mailbox_->scheduled = true;
        queue = mailbox_->queue;
    }
    // The job holds the mailbox weakly, so one that runs after the output is gone does nothing.
    queue->post([weak = std::weak_ptr<Mailbox>(mailbox_)] {
        if (const auto mailbox = weak.lock()) deliver(mailbox);
    });
}

void VideoDataOutput::deliver(const std::shared_ptr<Mailbox>& mailbox) {
    std::optional<RawFrame> frame;
    std::shared_ptr<SampleBufferDelegate> delegate;
    std::shared_ptr<VideoConnection> connection;
    {
        std::lock_guard guard(mailbox->lock);
        // Cleared under the same lock that takes the frame, so a frame offered during conversion
        // posts a job of its own.
        mailbox->scheduled = false;
        frame = std::move(mailbox->pending);
        // A moved-from optional still holds a value; without the reset the next offer would count
        // a drop that did not happen.
        mailbox->pending.reset();
        delegate = mailbox->delegate.lock();
        connection = mailbox->connection;
    }
    if (!frame || !delegate) return;
    VideoSample sample;
    sample.sequence = frame->sequence;
    sample.captured = frame->captured;
    sample.pixelBuffer = convertFrame(*frame, connection ? connection->frameOrientation() : FrameOrientation{});
    delegate->captureOutput(sample);
}

}  // namespace kestrovan
