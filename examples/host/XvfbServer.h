#pragma once
// A virtual X server of the host's own, for a machine without a display: the screens then
// render in a real X window, frame by frame, as on a desktop.

#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace kestrovan::host {

/// Xvfb could not be started.
class XvfbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One Xvfb process with one screen, on a display number the server picks itself, so that
/// several hosts (and test runs) can run side by side. Stopped when destroyed.
class XvfbServer {
public:
    struct Options {
        int width = 390;
        int height = 844;
        /// Looked for on PATH when it has no "/".
        std::string executable = "Xvfb";
        /// How long the server may take to come up.
        int startTimeoutMs = 20000;
    };

    /// Starts the server and returns once it accepts clients. Throws XvfbError.
    explicit XvfbServer(const Options& options);
    /// Stops the server (SIGTERM) and waits for it.
    ~XvfbServer();

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// The display name, ":N".
    const std::string& display() const noexcept { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace kestrovan::host
