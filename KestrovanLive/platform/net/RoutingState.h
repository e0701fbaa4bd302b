#pragma once
// The kernel's links and default routes as read from rtnetlink dumps, and the path they make.

#include "KestrovanLive/platform/net/InterfaceClassifier.h"
#include "KestrovanLive/platform/net/NetworkPath.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrovan {

/// One network interface as RTM_NEWLINK describes it.
struct LinkRecord {
    std::int32_t index = 0;
    std::string name;
    std::uint32_t flags = 0;  ///< IFF_* flags

    /// Administratively up and with a working lower layer (IFF_UP and IFF_RUNNING).
    bool isUp() const;
    /// The IFF_LOOPBACK flag.
    bool isLoopback() const;
};

/// Links and default routes collected from rtnetlink messages.
class RoutingState {
public:
    /// What one buffer of messages ended with.
    struct Progress {
        bool done = false;         ///< NLMSG_DONE, or the acknowledgement of the request, was seen
        bool failed = false;       ///< an NLMSG_ERROR with an error code, or malformed bytes
        bool interrupted = false;  ///< the kernel marked the dump inconsistent (NLM_F_DUMP_INTR)
    };

    /// Reads one buffer of netlink messages (as one recv gives them) and records every link
    /// (RTM_NEWLINK) and every usable default route (RTM_NEWROUTE: unicast, prefix length 0,
    /// not in the local table, not dead or link-down) with its output interfaces, multipath
    /// included. Messages whose sequence number differs from `sequence` (when given) are
    /// ignored. Truncated or malformed messages end the reading of the buffer with `failed`;
    /// what was read before them is kept. Never throws on any input.
    Progress apply(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> sequence = std::nullopt);

    const std::vector<LinkRecord>& links() const { return links_; }
    /// Interface indexes that carry a default route, in the order seen (may repeat).
    const std::vector<std::int32_t>& defaultRouteInterfaces() const { return routeInterfaces_; }

    /// The path: the interfaces that are up, not loopback and carry a default route, by kind;
    /// satisfied when there is at least one; expensive when one of them is cellular; never
    /// constrained (Linux has no low-data mode).
    NetworkPath path(const InterfaceClassifier& classifier) const;

private:
    void addLink(std::span<const std::uint8_t> payload);
    void addRoute(std::span<const std::uint8_t> payload);

    std::vector<LinkRecord> links_;
    std::vector<std::int32_t> routeInterfaces_;
};

}  // namespace kestrovan
