/*
 * Holds the newest network path from a path source and turns it into a record on request. The
 * source's thread writes the path and readers copy it out, both under one lock.
 */
#include "KestrovanLive/capture/NetworkMonitor.h"

#include "KestrovanLive/platform/net/NetlinkPathSource.h"

#include <string>

namespace kestrovan {

NetworkMonitor::NetworkMonitor() : NetworkMonitor(std::make_unique<NetlinkPathSource>()) {}

NetworkMonitor::NetworkMonitor(std::unique_ptr<PathSource> monitor) : monitor_(std::move(monitor)) {}

// Members are destroyed in reverse order, so the lock and the path would go before the source
// whose callback uses them.
NetworkMonitor::~NetworkMonitor() { cancel(); }

void NetworkMonitor::start() {
    if (!monitor_) return;
    monitor_->start(std::string(queueLabel), [this](const NetworkPath& update) { onPathUpdate(update); });
}

void NetworkMonitor::cancel() {
    if (monitor_) monitor_->cancel();
}

void NetworkMonitor::onPathUpdate(const NetworkPath& update) {
    std::lock_guard lock(pathLock_);
    path_ = update;
}

std::optional<NetworkPath> NetworkMonitor::path() const {
    std::lock_guard lock(pathLock_);
    return path_;
}

Value NetworkMonitor::snapshot() const {
    // Works on a copy, so the record is built without holding the lock.
    const auto current = path();
    return current ? snapshotOf(*current) : Value::object();
}

Value NetworkMonitor::snapshotOf(const NetworkPath& path) {
    // The order decides when several types apply: a path using both wifi and cellular is reported
    // as wifi.
    std::string_view type = "other";
    if (path.usesInterfaceType(InterfaceType::wifi))
        type = "wifi";
    else if (path.usesInterfaceType(InterfaceType::cellular))
        type = "cellular";
    else if (path.usesInterfaceType(InterfaceType::wiredEthernet))
        type = "ethernet";

    Value record = Value::object();
    record["online"] = path.status == PathStatus::satisfied;
    record["connection_type"] = std::string(type);
    record["metered"] = path.isExpensive;
    record["constrained"] = path.isConstrained;
    return record;
}

}  // namespace kestrovan
