#include "KestrovanLive/screens/qt/QtMainLoop.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>

namespace kestrovan {

using SteadyClock = std::chrono::steady_clock;

QtMainLoop::QtMainLoop()
    : thread_(std::this_thread::get_id()), origin_(SteadyClock::now()), timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { pump(); });
}

QtMainLoop::~QtMainLoop() {
    closeTasks();
    dropQueued();
    timer_.reset();  // also drops a wake still queued for it
}

LoopTime QtMainLoop::now() const noexcept { return LoopTime(SteadyClock::now() - origin_); }

std::uint64_t QtMainLoop::nowMs() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

LoopTime QtMainLoop::steadyNow() const { return now(); }

bool QtMainLoop::isLoopThread() const { return std::this_thread::get_id() == thread_; }

void QtMainLoop::post(Job job) {
    QueuedLoop::post(std::move(job));
    wake();
}

TimerId QtMainLoop::postDelayed(Duration delay, Job job) {
    const TimerId id = QueuedLoop::postDelayed(delay, std::move(job));
    wake();
    return id;
}

void QtMainLoop::wake() {
    if (isLoopThread()) {
        rearm();
        return;
    }
    // One queued wake at a time is enough: it looks at the whole queue.
    if (wakeQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(
        timer_.get(),
        [this] {
            wakeQueued_ = false;
            rearm();
        },
        Qt::QueuedConnection);
}

void QtMainLoop::rearm() {
    std::optional<LoopTime> next;
    {
        std::lock_guard lock(mutex_);
        next = queue_.nextDue();
    }
    if (!next) return;
    const Duration wait = *next - now();
    // Qt timers count whole milliseconds: round up, so the timer never fires before the
    // job is due and spins.
    const auto ms = wait <= Duration::zero()
                        ? std::int64_t{0}
                        : std::chrono::duration_cast<std::chrono::milliseconds>(wait + std::chrono::milliseconds(1) -
                                                                               Duration(1))
                              .count();
    const int interval = static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
    if (timer_->isActive() && timer_->remainingTime() <= interval) return;
    timer_->start(interval);
}

void QtMainLoop::pump() {
    // Jobs that come due while these run wait for the next round, so Qt's own events
    // (input, painting) get their turn in between.
    const LoopTime start = now();
    for (;;) {
        std::optional<Job> job;
        {
            std::lock_guard lock(mutex_);
            job = queue_.popDue(start);
        }
        if (!job) break;
        (*job)();
    }
    rearm();
}

}  // namespace kestrovan
