/*
 * Decodes rtnetlink messages into links and default-route interfaces, then joins the two by
 * interface index to form a path. apply() walks one buffer and passes payloads to addLink() and
 * addRoute(), which add to what earlier calls stored, so a link dump and a route dump can be fed
 * in over many buffers. path() only reads that store, so it gives the full picture once both dumps
 * are in.
 */
#include "KestrovanLive/platform/net/RoutingState.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace kestrovan {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Netlink pads messages and attributes to four bytes: 17 becomes 20, and 20 stays 20.
constexpr std::size_t align4(std::size_t n) { return (n + 3U) & ~std::size_t{3}; }

// The caller must have checked that offset + sizeof(T) lies within `bytes`. Copying avoids any
// need for the buffer to be aligned for T.
template <typename T>
T load(Bytes bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Calls f(type, payload) for each well-formed attribute; stops at the first malformed one.
template <typename F>
void forEachAttribute(Bytes attrs, F&& f) {
    std::size_t off = 0;
    // `off` never passes the end, so the unsigned subtraction cannot wrap around.
    while (attrs.size() - off >= sizeof(rtattr)) {
        const auto len = load<std::uint16_t>(attrs, off);
        const auto type = load<std::uint16_t>(attrs, off + 2);
        if (len < sizeof(rtattr) || len > attrs.size() - off) return;
        // The mask removes the nested and byte-order flag bits that share the type field.
        f(static_cast<std::uint16_t>(type & NLA_TYPE_MASK), attrs.subspan(off + sizeof(rtattr), len - sizeof(rtattr)));
        // The last attribute may lack its padding: with length 7 and 7 bytes left, the step of 8
        // is capped at 7 and the loop ends.
        off += std::min(align4(len), attrs.size() - off);
    }
}

constexpr std::uint32_t deadOrDown = RTNH_F_DEAD | RTNH_F_LINKDOWN;

}  // namespace

bool LinkRecord::isUp() const { return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0; }
bool LinkRecord::isLoopback() const { return (flags & IFF_LOOPBACK) != 0; }

RoutingState::Progress RoutingState::apply(Bytes bytes, std::optional<std::uint32_t> sequence) {
    Progress progress;
    std::size_t off = 0;
    while (off < bytes.size()) {
        if (bytes.size() - off < sizeof(nlmsghdr)) {
            progress.failed = true;
            break;
        }
        const auto len = load<std::uint32_t>(bytes, off);
        const auto type = load<std::uint16_t>(bytes, off + offsetof(nlmsghdr, nlmsg_type));
        const auto flags = load<std::uint16_t>(bytes, off + offsetof(nlmsghdr, nlmsg_flags));
        const auto seq = load<std::uint32_t>(bytes, off + offsetof(nlmsghdr, nlmsg_seq));
        // A length below the header size must be refused, as a length of 0 would never move the
        // loop forward.
        if (len < sizeof(nlmsghdr) || len > bytes.size() - off) {
            progress.failed = true;
            break;
        }
        const Bytes payload = bytes.subspan(off + sizeof(nlmsghdr), len - sizeof(nlmsghdr));
        // Advances before the sequence check, so that the `continue` below goes on to the next
        // message.
        off += std::min<std::size_t>(align4(len), bytes.size() - off);
        if (sequence && seq != *sequence) continue;

        if ((flags & NLM_F_DUMP_INTR) != 0) progress.interrupted = true;
        switch (type) {
        case NLMSG_DONE:
            progress.done = true;
            // Leaves only the switch; messages after this one in the buffer are still read.
            break;
        case NLMSG_ERROR: {
            // The payload starts with a 32-bit code, where 0 means success.
            if (payload.size() < sizeof(std::int32_t)) {
                progress.failed = true;
            } else if (load<std::int32_t>(payload, 0) != 0) {
                progress.failed = true;
            } else {
                progress.done = true;  // an acknowledgement
            }
            break;
        }
        case RTM_NEWLINK: addLink(payload); break;
        case RTM_NEWROUTE: addRoute(payload); break;
        default: break;
        }
    }
    return progress;
}

void RoutingState::addLink(Bytes payload) {
    if (payload.size() < sizeof(ifinfomsg)) return;
    LinkRecord link;
    link.index = load<std::int32_t>(payload, offsetof(ifinfomsg, ifi_index));
    link.flags = load<std::uint32_t>(payload, offsetof(ifinfomsg, ifi_flags));
    // The header size is already a multiple of four, so this offset stays within the size checked
    // above.
    forEachAttribute(payload.subspan(align4(sizeof(ifinfomsg))), [&](std::uint16_t type, Bytes data) {
        if (type != IFLA_IFNAME) return;
        // The name comes with a terminating zero byte, which must not end up in the string.
        const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
        link.name.assign(data.begin(), end);
    });
    if (link.index <= 0) return;
    // A link seen again under the same index replaces the older record, so each index is held
    // once.
    auto same = std::find_if(links_.begin(), links_.end(), [&](const LinkRecord& l) { return l.index == link.index; });
    if (same != links_.end())
        *same = std::move(link);
    else
        links_.push_back(std::move(link));
}

void RoutingState::addRoute(Bytes payload) {
    if (payload.size() < sizeof(rtmsg)) return;
    const auto family = load<std::uint8_t>(payload, offsetof(rtmsg, rtm_family));
    const auto dstLen = load<std::uint8_t>(payload, offsetof(rtmsg, rtm_dst_len));
    const auto routeType = load<std::uint8_t>(payload, offsetof(rtmsg, rtm_type));
    std::uint32_t table = load<std::uint8_t>(payload, offsetof(rtmsg, rtm_table));
    const auto routeFlags = load<std::uint32_t>(payload, offsetof(rtmsg, rtm_flags));
    if ((family != AF_INET && family != AF_INET6) || dstLen != 0 || routeType != RTN_UNICAST) return;
    if ((routeFlags & (deadOrDown | RTM_F_CLONED)) != 0) return;

    std::vector<std::int32_t> outputs;
    forEachAttribute(payload.subspan(align4(sizeof(rtmsg))), [&](std::uint16_t type, Bytes data) {
        // The header has only 8 bits for the table, so larger ids such as 1000 arrive in this
        // attribute, which overrides the header's value.
        if (type == RTA_TABLE && data.size() >= sizeof(std::uint32_t)) {
            table = load<std::uint32_t>(data, 0);
        } else if (type == RTA_OIF && data.size() >= sizeof(std::int32_t)) {
            outputs.push_back(load<std::int32_t>(data, 0));
        } else if (type == RTA_MULTIPATH) {
            // The attribute holds a run of next hops, each with its own length, flags and
            // interface.
            std::size_t off = 0;
            while (data.size() - off >= sizeof(rtnexthop)) {
                const auto hopLen = load<std::uint16_t>(data, off + offsetof(rtnexthop, rtnh_len));
                const auto hopFlags = load<std::uint8_t>(data, off + offsetof(rtnexthop, rtnh_flags));
                const auto hopIndex = load<std::int32_t>(data, off + offsetof(rtnexthop, rtnh_ifindex));
                if (hopLen < sizeof(rtnexthop) || hopLen > data.size() - off) break;
                // A dead hop is dropped alone; the route still counts through its other hops.
                if ((hopFlags & deadOrDown) == 0) outputs.push_back(hopIndex);
                off += std::min(align4(hopLen), data.size() - off);
            }
        }
    });
    // Can only be tested here, once the attributes have had their chance to replace the table id.
    if (table == RT_TABLE_LOCAL) return;
    for (auto index : outputs)
        if (index > 0) routeInterfaces_.push_back(index);
}

NetworkPath RoutingState::path(const InterfaceClassifier& classifier) const {
    NetworkPath path;
    for (const auto& link : links_) {
        if (!link.isUp() || link.isLoopback()) continue;
        // Being up is not enough: if eth0 and wlan0 are both up but only eth0 has a default route,
        // the path lists wiredEthernet alone.
        if (std::find(routeInterfaces_.begin(), routeInterfaces_.end(), link.index) == routeInterfaces_.end()) continue;
        const InterfaceType kind = classifier.classify(link.name);
        // The classifier judges by sysfs, so it can find a loopback that the link flags did not
        // show.
        if (kind == InterfaceType::loopback) continue;
        // Two Ethernet ports in use still give a single wiredEthernet entry.
        if (!path.usesInterfaceType(kind)) path.interfaces.push_back(kind);
    }
    path.status = path.interfaces.empty() ? PathStatus::unsatisfied : PathStatus::satisfied;
    path.isExpensive = path.usesInterfaceType(InterfaceType::cellular);
    path.isConstrained = false;
    return path;
}

}  // namespace kestrovan
