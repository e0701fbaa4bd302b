/*
 * Watches rtnetlink on a background thread and calls the handler when a fresh dump yields a
 * different path. Events are only a trigger: run() drains them, lets them settle and calls
 * currentPath(), which requests links and then routes on a separate socket and has a RoutingState
 * build the path. start() and cancel() share the thread and the wake eventfd under a mutex that
 * run() never takes.
 */
#include "KestrovanLive/platform/net/NetlinkPathSource.h"

#include "KestrovanLive/platform/net/RoutingState.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrovan {
namespace {

constexpr std::size_t receiveBufferBytes = 64 * 1024;
constexpr int dumpAttempts = 3;
constexpr unsigned eventGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                                 RTMGRP_IPV6_ROUTE;

int toMs(std::chrono::milliseconds d) { return static_cast<int>(d.count()); }

UniqueFd openRouteSocket(unsigned groups) {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd) return {};
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) return {};
    return fd;
}

// One datagram from the kernel into `buffer`; its size, 0 for a message to skip (another
// sender), or -1 on failure or time-out.
long receiveFromKernel(int fd, std::vector<std::uint8_t>& buffer, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // A time-out makes poll return 0, which must become -1 here because 0 means "skip this
    // message" to the caller.
    if (ready <= 0) return -1;

    sockaddr_nl from{};
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof(from);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n = 0;
    do {
        n = ::recvmsg(fd, &msg, 0);
    } while (n < 0 && errno == EINTR);
    // A datagram larger than the buffer arrives cut off, so it counts as a failure instead of
    // being parsed in part.
    if (n < 0 || (msg.msg_flags & MSG_TRUNC) != 0) return -1;
    // Port 0 is the kernel's own netlink address; other processes can send to this socket as well.
    if (msg.msg_namelen != sizeof(from) || from.nl_family != AF_NETLINK || from.nl_pid != 0) return 0;
    return static_cast<long>(n);
}

// Sends one dump request and feeds the answer into `state`. False on any failure.
bool dump(int fd, std::uint16_t type, std::uint32_t seq, RoutingState& state, bool& interrupted) {
    struct Request {
        nlmsghdr header;
        rtgenmsg body;
    };
    Request request{};
    // Summed from the parts because the struct has tail padding: 16 + 1 = 17 bytes, where
    // sizeof(Request) would give 20.
    request.header.nlmsg_len = static_cast<std::uint32_t>(sizeof(nlmsghdr) + sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = seq;
    // No particular family, so one route dump covers both IPv4 and IPv6.
    request.body.rtgen_family = AF_UNSPEC;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = 0;
    do {
        sent = ::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                        sizeof(kernel));
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(request.header.nlmsg_len)) return false;

    std::vector<std::uint8_t> buffer(receiveBufferBytes);
    // A dump usually spans several datagrams. The time limit applies to each wait, not to the dump
    // as a whole.
    for (;;) {
        const long n = receiveFromKernel(fd, buffer, toMs(NetlinkPathSource::answerTimeout));
        if (n < 0) return false;
        if (n == 0) continue;
        const auto progress = state.apply(std::span(buffer.data(), static_cast<std::size_t>(n)), seq);
        // Only ever set, never cleared, so one flag covers both the link and the route dump of an
        // attempt.
        if (progress.interrupted) interrupted = true;
        if (progress.failed) return false;
        if (progress.done) return true;
    }
}

// Empties the event socket; what the events say does not matter, only that there were some.
void drain(int fd) {
    std::array<std::uint8_t, 8192> scratch{};
    for (;;) {
        // Datagrams longer than the scratch space are cut, which is harmless as the bytes are
        // thrown away. An empty queue gives EAGAIN and ends the loop.
        const ssize_t n = ::recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && (errno == EINTR || errno == ENOBUFS)) continue;  // ENOBUFS: events were lost
        return;
    }
}

}  // namespace

NetlinkPathSource::NetlinkPathSource(InterfaceClassifier classifier) : classifier_(std::move(classifier)) {}

NetlinkPathSource::~NetlinkPathSource() { cancel(); }

std::optional<NetworkPath> NetlinkPathSource::currentPath() const {
    UniqueFd fd = openRouteSocket(0);
    if (!fd) return std::nullopt;
    static_assert(RTM_GETLINK <= UINT16_MAX && RTM_GETROUTE <= UINT16_MAX);
    for (int attempt = 0; attempt < dumpAttempts; ++attempt) {
        // A new state for each attempt, so nothing from an interrupted dump is mixed into the next
        // one.
        RoutingState state;
        bool interrupted = false;
        // Attempts use the sequence pairs 1/2, 3/4 and 5/6, so leftovers of an earlier dump do not
        // match and are ignored by apply().
        const auto base = static_cast<std::uint32_t>(attempt * 2 + 1);
        if (!dump(fd.get(), RTM_GETLINK, base, state, interrupted)) return std::nullopt;
        if (!dump(fd.get(), RTM_GETROUTE, base + 1, state, interrupted)) return std::nullopt;
        if (!interrupted) return state.path(classifier_);
    }
    return std::nullopt;
}

void NetlinkPathSource::start(std::string threadName, Handler handler) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) return;
    // The descriptor is passed by value so that the thread need not read wake_, which the mutex
    // guards.
    thread_ = std::thread(&NetlinkPathSource::run, this, std::move(threadName), std::move(handler), wake_.get());
}

void NetlinkPathSource::cancel() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // The thread never reads the counter, so the eventfd stays readable and the request is noticed
    // at the next poll even if a dump or the handler is running now.
    while (::write(wake_.get(), &one, sizeof(one)) < 0 && errno == EINTR) {
    }
    thread_.join();
    // Closed only after the join, since the thread polls this descriptor until it ends.
    wake_.reset();
}

void NetlinkPathSource::run(std::string threadName, Handler handler, int wakeFd) {
    using Clock = std::chrono::steady_clock;
    // pthread_setname_np refuses longer names outright instead of shortening them.
    if (threadName.size() > 15) threadName.resize(15);
    ::pthread_setname_np(::pthread_self(), threadName.c_str());

    // Opened before the first dump so that a change during that dump is queued and leads to
    // another one. If opening fails, the loop goes on with the wake descriptor alone.
    UniqueFd events = openRouteSocket(eventGroups);
    std::optional<NetworkPath> last;
    bool pending = true;  // the first path is reported at once
    Clock::time_point refreshAt = Clock::now();

    for (;;) {
        int timeoutMs = -1;
        if (pending) {
            // Rounded up: with 0.4 ms left, a time-out of 0 would make the loop spin until the
            // deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(refreshAt - Clock::now());
            timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        std::array<pollfd, 2> fds{pollfd{wakeFd, POLLIN, 0}, pollfd{events.get(), POLLIN, 0}};
        const nfds_t count = events ? 2 : 1;
        const int ready = ::poll(fds.data(), count, timeoutMs);
        if (ready < 0 && errno != EINTR) return;
        if ((fds[0].revents & POLLIN) != 0) return;
        // POLLERR is included because lost events show up as a socket error, and they call for a
        // new dump just as received ones do.
        if (count == 2 && (fds[1].revents & (POLLIN | POLLERR)) != 0) {
            drain(events.get());
            // Only the first event sets the deadline: events at 0, 60 and 90 ms give one dump at
            // about 100 ms, and a steady stream cannot put it off. A retry that is already waiting
            // keeps its time.
            if (!pending) {  // coalesce the burst that starts here
                pending = true;
                refreshAt = Clock::now() + settleTime;
            }
        }
        if (!pending || Clock::now() < refreshAt) continue;

        auto path = currentPath();
        if (!path) {
            // `pending` stays true, so the loop wakes up for the retry without needing a new
            // event.
            refreshAt = Clock::now() + retryTime;
            continue;
        }
        pending = false;
        // An empty `last` differs from any path, so the first one is reported even when it is
        // unsatisfied.
        if (last != path) {
            last = path;
            handler(*path);
        }
    }
}

}  // namespace kestrovan
