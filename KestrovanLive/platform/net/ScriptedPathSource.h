#pragma once
// A path source for tests: paths are delivered when the test says so.

#include "KestrovanLive/platform/net/PathSource.h"

#include <mutex>
#include <string>

namespace kestrovan {

/// Delivers the paths a test hands it. `deliver` runs the handler on the calling thread (a
/// test may call it from a thread of its own to play the source's thread).
class ScriptedPathSource final : public PathSource {
public:
    void start(std::string threadName, Handler handler) override;
    void cancel() override;

    /// Gives `path` to the handler when started; does nothing otherwise.
    void deliver(const NetworkPath& path);

    bool running() const;
    /// The thread name of the last start ("" before any).
    std::string threadName() const;
    /// How many starts took effect.
    int starts() const;

private:
    mutable std::mutex mutex_;  // guards every field; held while the handler runs
    Handler handler_;
    std::string threadName_;
    int starts_ = 0;
};

}  // namespace kestrovan
