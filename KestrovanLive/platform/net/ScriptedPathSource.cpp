/*
 * Keeps one handler and calls it when told to; a non-empty handler_ is what marks the source as
 * running.
 */
#include "KestrovanLive/platform/net/ScriptedPathSource.h"

namespace kestrovan {

void ScriptedPathSource::start(std::string threadName, Handler handler) {
    std::lock_guard lock(mutex_);
    // An ignored start changes neither the stored name nor the count.
    if (handler_) return;
    handler_ = std::move(handler);
    threadName_ = std::move(threadName);
    ++starts_;
}

void ScriptedPathSource::cancel() {
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
}

void ScriptedPathSource::deliver(const NetworkPath& path) {
    std::lock_guard lock(mutex_);
    // Runs under the lock, so cancel() waits for a call in progress. The handler must not call
    // back into this object, as the mutex is not recursive.
    if (handler_) handler_(path);
}

bool ScriptedPathSource::running() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
}

std::string ScriptedPathSource::threadName() const {
    std::lock_guard lock(mutex_);
    return threadName_;
}

int ScriptedPathSource::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

}  // namespace kestrovan
