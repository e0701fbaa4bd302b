/*
 * Assembles a netlink byte stream in memory, one message per call, in the order of the calls. The
 * link, route, done and error builders each prepare a body and hand it to message(), which adds
 * the header, appends both to one shared buffer and returns the object so that calls can be
 * chained. Attributes are packed into the body beforehand.
 */
#pragma once
// Building rtnetlink answers by hand, for feeding RoutingState in tests.

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan::test {

class NetlinkMessages {
public:
    struct Hop {
        std::int32_t index;
        std::uint8_t flags = 0;
    };
    // The defaults describe an IPv4 unicast route with prefix length 0, a default route, in the
    // main table.
    struct Route {
        std::uint8_t family = AF_INET;
        std::uint8_t dstLen = 0;
        std::uint8_t type = RTN_UNICAST;
        std::uint8_t table = RT_TABLE_MAIN;
        std::uint32_t flags = 0;
        std::int32_t oif = 0;                 // 0: no RTA_OIF
        // Wider than the 32-bit attribute it fills, so that -1 can mean absent without taking away
        // a valid table number.
        std::int64_t tableAttribute = -1;     // -1: no RTA_TABLE
        std::vector<Hop> hops{};              // empty: no RTA_MULTIPATH
    };

    NetlinkMessages& link(std::int32_t index, const std::string& name, std::uint32_t flags, std::uint32_t seq = 1) {
        ifinfomsg info{};
        info.ifi_family = AF_UNSPEC;
        info.ifi_index = index;
        info.ifi_flags = flags;
        std::vector<std::uint8_t> body = bytesOf(info);
        std::string z = name;
        // The terminating zero counts as data: "eth0" gives 5 bytes and an rta_len of 4 + 5 = 9,
        // padded to 12.
        z.push_back('\0');
        attribute(body, IFLA_IFNAME, std::vector<std::uint8_t>(z.begin(), z.end()));
        return message(RTM_NEWLINK, 0, seq, body);
    }

    NetlinkMessages& route(const Route& r, std::uint32_t seq = 1) {
        rtmsg msg{};
        msg.rtm_family = r.family;
        msg.rtm_dst_len = r.dstLen;
        msg.rtm_table = r.table;
        msg.rtm_type = r.type;
        msg.rtm_flags = r.flags;
        std::vector<std::uint8_t> body = bytesOf(msg);
        // Does not replace rtm_table, which keeps r.table; a test can therefore let the two
        // disagree.
        if (r.tableAttribute >= 0) attribute(body, RTA_TABLE, bytesOf(static_cast<std::uint32_t>(r.tableAttribute)));
        if (r.oif != 0) attribute(body, RTA_OIF, bytesOf(r.oif));
        if (!r.hops.empty()) {
            std::vector<std::uint8_t> hops;
            for (const auto& h : r.hops) {
                rtnexthop hop{};
                // Covers the bare 8-byte entry with no nested attributes. As 8 is a multiple of 4,
                // entries follow each other without padding: two hops make 16 bytes of data.
                hop.rtnh_len = sizeof(rtnexthop);
                hop.rtnh_flags = h.flags;
                hop.rtnh_ifindex = h.index;
                auto b = bytesOf(hop);
                hops.insert(hops.end(), b.begin(), b.end());
            }
            attribute(body, RTA_MULTIPATH, hops);
        }
        return message(RTM_NEWROUTE, 0, seq, body);
    }

    NetlinkMessages& done(std::uint32_t seq = 1) { return message(NLMSG_DONE, NLM_F_MULTI, seq, bytesOf(0)); }
    // The code is written as given, so a kernel-style failure has to be passed as a negative errno
    // value.
    NetlinkMessages& error(std::int32_t code, std::uint32_t seq = 1) {
        return message(NLMSG_ERROR, 0, seq, bytesOf(code));
    }
    NetlinkMessages& message(std::uint16_t type, std::uint16_t flags, std::uint32_t seq,
                             const std::vector<std::uint8_t>& body) {
        nlmsghdr h{};
        // Leaves out the padding added below: a 5-byte body gives 16 + 5 = 21, followed by 3 zero
        // bytes so that the next header starts at 24.
        h.nlmsg_len = static_cast<std::uint32_t>(sizeof(nlmsghdr) + body.size());
        h.nlmsg_type = type;
        h.nlmsg_flags = flags;
        h.nlmsg_seq = seq;
        auto head = bytesOf(h);
        bytes_.insert(bytes_.end(), head.begin(), head.end());
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
        return *this;
    }

    // Refers to the live buffer: a further message may reallocate it and invalidate pointers into
    // it.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    template <class T>
    static std::vector<std::uint8_t> bytesOf(const T& value) {
        std::vector<std::uint8_t> b(sizeof(T));
        std::memcpy(b.data(), &value, sizeof(T));
        return b;
    }

private:
    static void attribute(std::vector<std::uint8_t>& body, std::uint16_t type, const std::vector<std::uint8_t>& data) {
        while (body.size() % 4 != 0) body.push_back(0);
        rtattr a{};
        // Counts header and data but not the padding, and must fit into 16 bits.
        a.rta_len = static_cast<std::uint16_t>(sizeof(rtattr) + data.size());
        a.rta_type = type;
        auto head = bytesOf(a);
        body.insert(body.end(), head.begin(), head.end());
        body.insert(body.end(), data.begin(), data.end());
        while (body.size() % 4 != 0) body.push_back(0);
    }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace kestrovan::test
