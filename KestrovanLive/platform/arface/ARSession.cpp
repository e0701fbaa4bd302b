/*
 * Turns a session's reports into jobs on the delegate's queue. setDelegate stores the delegate and
 * queue as a pair, the four report entries wrap their call in a closure, and report posts it. With
 * no queue set, the report is dropped.
 */
#include "KestrovanLive/platform/arface/ARSession.h"

#include <utility>

namespace kestrovan {

void ARSession::setDelegate(std::weak_ptr<ARSessionDelegate> delegate, std::shared_ptr<SerialExecutor> queue) {
    std::lock_guard guard(delegateLock_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

template <class Entry>
void ARSession::report(Entry entry) {
    std::weak_ptr<ARSessionDelegate> delegate;
    std::shared_ptr<SerialExecutor> queue;
    {
        // Both halves are copied under one lock, so they belong to the same setDelegate call, and
        // post then runs with the lock released.
        std::lock_guard guard(delegateLock_);
        delegate = delegate_;
        queue = queue_;
    }
    if (!queue) return;
    queue->post([delegate = std::move(delegate), entry = std::move(entry)] {
        // Locking here keeps the delegate alive until its entry returns.
        if (const auto target = delegate.lock()) entry(*target);
    });
}

void ARSession::reportFrame(ARFrame frame) {
    // Shared, so that the job stays cheap to copy whatever the frame holds.
    report([frame = std::make_shared<const ARFrame>(std::move(frame))](ARSessionDelegate& d) {
        d.sessionDidUpdate(*frame);
    });
}

void ARSession::reportFailure(ARSessionError error) {
    report([error = std::move(error)](ARSessionDelegate& d) { d.sessionDidFail(error); });
}

void ARSession::reportInterruption() {
    report([](ARSessionDelegate& d) { d.sessionWasInterrupted(); });
}

void ARSession::reportInterruptionEnd() {
    report([](ARSessionDelegate& d) { d.sessionInterruptionEnded(); });
}

}  // namespace kestrovan
