/*
 * Checks how raw rtnetlink bytes become a list of links and then a network path. A test builds
 * messages in memory, RoutingState::apply reads them and reports whether the answer ended, failed
 * or was interrupted, and path combines the stored links and routes with interface types read from
 * a fake sysfs tree. Routes refer to links by interface index, so the fixture's link numbers and
 * the route tables below belong together. The later tests cut, damage or mislabel the bytes, and
 * the last one reads a recorded answer.
 */
#include "KestrovanLive/platform/net/RoutingState.h"

#include "NetlinkMessages.h"
#include "SysfsTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kestrovan {
namespace {

using test::NetlinkMessages;
using Route = NetlinkMessages::Route;

// A link counts as up only with both flags; eth1 below has IFF_UP alone and must not carry a path.
constexpr std::uint32_t upRunning = IFF_UP | IFF_RUNNING;

// A sysfs net folder with lo, eth0 (wired), wlan0 (Wi-Fi), wwan0 (cellular), br0 (virtual).
class RoutingStateTest : public ::testing::Test {
protected:
    // eth0, wlan0 and br0 share type 1, so the other entries have to tell them apart: a wireless
    // folder makes wlan0 Wi-Fi, a device folder alone makes eth0 wired, and br0 with neither
    // becomes other. wwan0 is described by its uevent text.
    RoutingStateTest() {
        tree.write("lo/type", "772\n");
        tree.write("eth0/type", "1\n");
        tree.mkdir("eth0/device");
        tree.write("wlan0/type", "1\n");
        tree.mkdir("wlan0/device");
        tree.mkdir("wlan0/wireless");
        tree.write("wwan0/type", "519\n");
        tree.write("wwan0/uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\n");
        tree.write("br0/type", "1\n");
    }

    // Left without an end message, so a caller can append routes or damaged bytes before closing
    // the answer.
    NetlinkMessages links() {
        NetlinkMessages m;
        m.link(1, "lo", upRunning | IFF_LOOPBACK)
            .link(2, "eth0", upRunning)
            .link(3, "wlan0", upRunning)
            .link(4, "wwan0", upRunning)
            .link(5, "br0", upRunning)
            .link(6, "eth1", IFF_UP);  // no carrier
        return m;
    }

    NetworkPath pathOf(const NetlinkMessages& m) {
        RoutingState state;
        state.apply(m.bytes());
        return state.path(InterfaceClassifier(tree.root()));
    }

    test::SysfsTree tree;
};

TEST_F(RoutingStateTest, ReadsLinksWithNamesIndexesAndFlags) {
    RoutingState state;
    const auto progress = state.apply(links().done().bytes());
    EXPECT_TRUE(progress.done);
    EXPECT_FALSE(progress.failed);
    ASSERT_EQ(state.links().size(), 6u);
    EXPECT_EQ(state.links()[0].name, "lo");
    EXPECT_TRUE(state.links()[0].isLoopback());
    // Links are stored in order of arrival, so position 2 holds interface index 3.
    EXPECT_EQ(state.links()[2].index, 3);
    EXPECT_EQ(state.links()[2].name, "wlan0");
    EXPECT_TRUE(state.links()[2].isUp());
    EXPECT_FALSE(state.links()[5].isUp());
}

struct PathCase {
    const char* name;
    std::vector<Route> routes;
    PathStatus status;
    std::vector<InterfaceType> interfaces;
    bool expensive;
};

TEST_F(RoutingStateTest, ThePathIsMadeOfTheUpInterfacesThatCarryADefaultRoute) {
    using enum InterfaceType;
    // A route left at its defaults is an IPv4 default route in a usable table, and each case
    // changes only what it tests. A table attribute overrides the table in the header, whose
    // one-byte field could not hold 51820. In the multipath case the hop through link 4 is dead,
    // so only the wired hop counts and the path is not expensive, unlike the Wi-Fi and cellular
    // case.
    const PathCase cases[] = {
        {"no routes", {}, PathStatus::unsatisfied, {}, false},
        {"wired default", {{.oif = 2}}, PathStatus::satisfied, {wiredEthernet}, false},
        {"Wi-Fi and cellular", {{.oif = 3}, {.oif = 4}}, PathStatus::satisfied, {wifi, cellular}, true},
        {"IPv6 default", {{.family = AF_INET6, .oif = 3}}, PathStatus::satisfied, {wifi}, false},
        {"bridge", {{.oif = 5}}, PathStatus::satisfied, {other}, false},
        {"via loopback only", {{.oif = 1}}, PathStatus::unsatisfied, {}, false},
        {"via a link without carrier", {{.oif = 6}}, PathStatus::unsatisfied, {}, false},
        {"via an unknown link", {{.oif = 42}}, PathStatus::unsatisfied, {}, false},
        {"not a default route", {{.dstLen = 24, .oif = 2}}, PathStatus::unsatisfied, {}, false},
        {"unreachable default", {{.type = RTN_UNREACHABLE, .oif = 2}}, PathStatus::unsatisfied, {}, false},
        {"local table", {{.table = RT_TABLE_LOCAL, .oif = 2}}, PathStatus::unsatisfied, {}, false},
        {"local table by attribute", {{.table = RT_TABLE_UNSPEC, .oif = 2, .tableAttribute = RT_TABLE_LOCAL}},
         PathStatus::unsatisfied, {}, false},
        {"policy table by attribute", {{.table = RT_TABLE_UNSPEC, .oif = 3, .tableAttribute = 51820}},
         PathStatus::satisfied, {wifi}, false},
        {"link down", {{.flags = RTNH_F_LINKDOWN, .oif = 2}}, PathStatus::unsatisfied, {}, false},
        {"cloned", {{.flags = RTM_F_CLONED, .oif = 2}}, PathStatus::unsatisfied, {}, false},
        {"multipath with a dead hop", {{.hops = {{2, 0}, {4, RTNH_F_DEAD}}}}, PathStatus::satisfied, {wiredEthernet},
         false},
        {"not IP", {{.family = AF_UNSPEC, .oif = 2}}, PathStatus::unsatisfied, {}, false},
    };
    for (const auto& c : cases) {
        NetlinkMessages m = links();
        for (const auto& r : c.routes) m.route(r);
        const NetworkPath path = pathOf(m.done());
        EXPECT_EQ(path.status, c.status) << c.name;
        EXPECT_EQ(path.interfaces, c.interfaces) << c.name;
        EXPECT_EQ(path.isExpensive, c.expensive) << c.name;
        // Nothing in links or routes marks a path as constrained, so the flag stays false.
        EXPECT_FALSE(path.isConstrained) << c.name;
    }
}

TEST_F(RoutingStateTest, ReportsTheEndOfADumpErrorsAndInterruptions) {
    RoutingState state;
    EXPECT_TRUE(state.apply(NetlinkMessages().done().bytes()).done);
    // An error message with code 0 is how netlink acknowledges a request, so it ends the answer
    // without failing it.
    EXPECT_TRUE(state.apply(NetlinkMessages().error(0).bytes()).done) << "an acknowledgement";
    const auto refused = state.apply(NetlinkMessages().error(-EPERM).bytes());
    EXPECT_TRUE(refused.failed);
    // The same state saw a finished answer just before, so progress has to describe this call
    // alone.
    EXPECT_FALSE(refused.done);

    // The kernel sets this flag when its tables changed during the dump. The answer is complete
    // but may be inconsistent, so both results must be reported.
    const auto interrupted = state.apply(NetlinkMessages().message(NLMSG_DONE, NLM_F_DUMP_INTR, 1, {0, 0, 0, 0}).bytes());
    EXPECT_TRUE(interrupted.interrupted);
    EXPECT_TRUE(interrupted.done);

    // The second argument is the sequence number to accept; messages with another one are passed
    // over.
    const auto noPart = state.apply(NetlinkMessages().done().bytes(), 7);
    EXPECT_FALSE(noPart.done) << "another request's answer is not ours";
    RoutingState other;
    // Only the link with sequence number 7 may be stored, although the one with 8 comes first in
    // the same buffer.
    other.apply(NetlinkMessages().link(9, "x", upRunning, 8).link(10, "y", upRunning, 7).bytes(), 7);
    ASSERT_EQ(other.links().size(), 1u);
    EXPECT_EQ(other.links()[0].name, "y");
}

TEST_F(RoutingStateTest, MalformedBytesStopTheReadingWithoutLosingWhatCameBefore) {
    const auto valid = links().route({.oif = 3}).done().bytes();

    // Every truncation of a valid answer: no crash, and what was whole is kept.
    for (std::size_t n = 0; n <= valid.size(); ++n) {
        RoutingState state;
        const auto progress = state.apply(std::span(valid.data(), n));
        EXPECT_LE(state.links().size(), 6u);
        // The end message comes last, so an answer missing even one byte must not count as done.
        if (n < valid.size()) {
            EXPECT_FALSE(progress.done) << n;
        }
    }

    struct Bad {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // A bare header of 16 bytes whose length field can claim anything.
    auto header = [](std::uint32_t len, std::uint16_t type) {
        nlmsghdr h{};
        h.nlmsg_len = len;
        h.nlmsg_type = type;
        return NetlinkMessages::bytesOf(h);
    };
    auto withLink = [&](std::vector<std::uint8_t> tail) {
        auto b = links().bytes();
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // A length of 8 cannot even cover the 16-byte header, 4096 reaches past the buffer, and three
    // bytes cannot hold a header. The next message cannot be located after any of these, so
    // reading fails, but the six links before them are kept.
    const Bad cases[] = {
        {"length below the header", withLink(header(8, RTM_NEWLINK))},
        {"length beyond the buffer", withLink(header(4096, RTM_NEWLINK))},
        {"a stray short tail", withLink({1, 2, 3})},
    };
    for (const auto& c : cases) {
        RoutingState state;
        const auto progress = state.apply(c.bytes);
        EXPECT_TRUE(progress.failed) << c.name;
        EXPECT_EQ(state.links().size(), 6u) << c.name;
    }

    // Bodies too short for their headers, attributes overrunning their message: skipped.
    NetlinkMessages odd;
    odd.message(RTM_NEWLINK, 0, 1, {1, 2, 3});
    odd.message(RTM_NEWROUTE, 0, 1, {AF_INET, 0});
    auto linkBody = NetlinkMessages::bytesOf(ifinfomsg{});
    // Sets the low byte of the little-endian index, which lies at offset 4 of ifinfomsg.
    linkBody[4] = 7;  // ifi_index 7
    // The attribute claims 200 bytes where six are present.
    linkBody.insert(linkBody.end(), {200, 0, IFLA_IFNAME, 0, 'a', 'b'});  // rta_len 200
    odd.message(RTM_NEWLINK, 0, 1, linkBody);
    RoutingState state;
    // The outer message lengths are correct here, so each bad body can be skipped and reading goes
    // on to the next message.
    EXPECT_FALSE(state.apply(odd.bytes()).failed);
    ASSERT_EQ(state.links().size(), 1u);
    EXPECT_EQ(state.links()[0].index, 7);
    EXPECT_EQ(state.links()[0].name, "") << "the overrunning name attribute is dropped";
}

TEST_F(RoutingStateTest, ReadsARecordedKernelAnswer) {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/fuzz/corpus/fuzz_netlink/link-dump", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as empty, so it is caught here and not as a parsing
    // error.
    ASSERT_FALSE(bytes.empty());
    RoutingState state;
    // The recorded answer carries sequence number 1.
    const auto progress = state.apply(bytes, 1);
    EXPECT_TRUE(progress.done);
    EXPECT_FALSE(progress.failed);
    ASSERT_FALSE(state.links().empty());
    EXPECT_EQ(state.links()[0].name, "lo");
    EXPECT_TRUE(state.links()[0].isLoopback());
}

}  // namespace
}  // namespace kestrovan
