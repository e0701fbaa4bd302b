#pragma once
// The platform's network path monitor: reports the current path and every change of it.

#include "KestrovanLive/platform/net/NetworkPath.h"

#include <functional>
#include <string>

namespace kestrovan {

/// A follower of the network path. `start` begins reporting on a thread of the source's
/// own; `cancel` ends it. Implementations may be started again after a cancel.
class PathSource {
public:
    /// Receives each path, on the source's thread, one call at a time.
    using Handler = std::function<void(const NetworkPath&)>;

    virtual ~PathSource() = default;

    /// Starts following the path on a thread named `threadName`: `handler` gets the current
    /// path as soon as it is known and then each path that differs from the last one given.
    /// A second start while running is ignored.
    virtual void start(std::string threadName, Handler handler) = 0;

    /// Stops following the path. On return the handler is not running and is not called again.
    /// Cancelling a source that is not running does nothing.
    virtual void cancel() = 0;
};

}  // namespace kestrovan
