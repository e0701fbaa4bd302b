#include "KestrovanLive/platform/sensors/MotionSource.h"

namespace kestrovan {

struct PolledMotionSource::Run {
    MainLoop* loop = nullptr;
    Duration interval{};
    Handler handler;
    TimerId timer;
};

PolledMotionSource::~PolledMotionSource() { stopDeviceMotionUpdates(); }

void PolledMotionSource::startDeviceMotionUpdates(MainLoop& loop, Duration interval, Handler handler) {
    if (!isDeviceMotionAvailable()) return;
    stopDeviceMotionUpdates();
    run_ = std::make_shared<Run>();
    run_->loop = &loop;
    run_->interval = interval > Duration::zero() ? interval : Duration(1);
    run_->handler = std::move(handler);
    updatesStarting();
    schedule();
}

void PolledMotionSource::stopDeviceMotionUpdates() {
    if (!run_) return;
    if (run_->timer && !run_->loop->isClosing()) run_->loop->cancel(run_->timer);
    run_.reset();
}

bool PolledMotionSource::isDeviceMotionActive() const { return static_cast<bool>(run_); }

void PolledMotionSource::schedule() {
    std::weak_ptr<Run> weak = run_;
    run_->timer = run_->loop->postDelayed(run_->interval, [this, weak] {
        auto run = weak.lock();
        if (!run || run != run_) return;  // stopped, or restarted since this update was queued
        const auto sample = readSample(run->loop->steadyNow());
        schedule();  // before the handler, which may stop or restart the updates
        run->handler(sample);  // `run` keeps the handler alive should it stop the updates
    });
}

}  // namespace kestrovan
