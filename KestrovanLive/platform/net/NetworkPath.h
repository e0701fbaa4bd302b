#pragma once
// One description of how this machine reaches the network: the state a path source reports.

#include <algorithm>
#include <string_view>
#include <vector>

namespace kestrovan {

/// Whether traffic can leave the machine on the path.
enum class PathStatus {
    satisfied,    ///< an interface that is up and carrying a default route exists
    unsatisfied,  ///< no such interface
};

/// The kind of one network interface.
enum class InterfaceType {
    wifi,           ///< an 802.11 radio
    cellular,       ///< a mobile-broadband modem
    wiredEthernet,  ///< an Ethernet port of a physical device
    loopback,       ///< the machine's own loopback
    other,          ///< anything else: bridges, tunnels, virtual and unknown links
};

/// Stable lower-case name of a kind ("wifi", "cellular", "wiredEthernet", "loopback", "other").
std::string_view interfaceTypeName(InterfaceType type);

/// The current network path.
struct NetworkPath {
    PathStatus status = PathStatus::unsatisfied;
    /// Kinds of the interfaces the path uses (each at most once, in no particular order).
    std::vector<InterfaceType> interfaces;
    /// Traffic on the path may cost money (a mobile-broadband interface is in use).
    bool isExpensive = false;
    /// The user asked for low data use on the path.
    bool isConstrained = false;

    /// True when the path uses an interface of kind `type`.
    bool usesInterfaceType(InterfaceType type) const {
        return std::find(interfaces.begin(), interfaces.end(), type) != interfaces.end();
    }

    friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

}  // namespace kestrovan
