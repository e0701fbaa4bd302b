#pragma once
// Following the network path for the device context sent to the service.

#include "KestrovanLive/platform/net/NetworkPath.h"
#include "KestrovanLive/platform/net/PathSource.h"
#include "KestrovanLive/platform/value/Value.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace kestrovan {

/// Keeps the latest network path that its path source reports. The source delivers on its
/// own thread ("kestrovan.network"); `snapshot()` reads from any thread. Both take `pathLock`.
class NetworkMonitor {
public:
    /// Name of the thread on which paths arrive.
    static constexpr std::string_view queueLabel = "kestrovan.network";

    /// A monitor over this machine's rtnetlink path source. Starts nothing.
    NetworkMonitor();
    /// A monitor over `monitor` (a scripted source in tests). Starts nothing.
    explicit NetworkMonitor(std::unique_ptr<PathSource> monitor);
    /// Cancels the source first, so no path arrives during destruction.
    ~NetworkMonitor();

    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    /// Starts the source; each path it delivers replaces `path`. A second start is ignored.
    void start();
    /// Stops the source. The last path is kept; a later `start` follows the path again.
    void cancel();

    /// The record of the current path: "online", "connection_type", "metered",
    /// "constrained"; the empty record before the first path.
    Value snapshot() const;

    /// The current path; none before the first one.
    std::optional<NetworkPath> path() const;

    /// The record of `path`. The connection type is the first of "wifi", "cellular",
    /// "ethernet" the path uses, else "other".
    static Value snapshotOf(const NetworkPath& path);

private:
    void onPathUpdate(const NetworkPath& update);

    std::unique_ptr<PathSource> monitor_;
    std::optional<NetworkPath> path_;
    mutable std::mutex pathLock_;
};

}  // namespace kestrovan
