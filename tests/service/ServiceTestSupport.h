#pragma once
// Helpers of the tests that talk to the reference service over real HTTP on loopback:
// a started DevServer, a virtual-time loop to drive the tasks, the host bundle, and
// temporary folders.

#include "KestrovanLive/platform/host/HostBundle.h"
#include "KestrovanLive/platform/host/MemoryBundle.h"
#include "KestrovanLive/platform/http/HttpSession.h"
#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "tools/devserver/lib/DevServer.h"
#include "tools/devserver/lib/TestCertificate.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace kestrovan::test {

using namespace std::chrono_literals;
using devserver::DevServer;
using devserver::Endpoint;
using devserver::Fault;

/// How long a test waits in real time for work done on other threads (the service, the
/// HTTP worker) before it gives up. Every wait ends as soon as its condition holds, so only
/// a hang comes near it, however loaded the machine and however slow a sanitizer build.
inline constexpr std::chrono::seconds realTimeGuard{120};

/// Runs `task` to its end on `loop`; its value, or rethrows its error. Transfers run in
/// real time: the loop waits for them at most `realTimeGuard`.
template <class B>
auto runOn(VirtualLoop& loop, B&& task) {
    return runTask(loop, std::forward<B>(task), std::chrono::hours(1), realTimeGuard);
}

/// Runs `task` to its end on a real-time loop, at most `realTimeGuard`; its value, or
/// rethrows its error.
template <class B>
auto runOn(RunLoop& loop, B&& task) {
    auto handle = spawn(loop, std::forward<B>(task));
    if (!loop.runUntil([&] { return handle.done(); }, realTimeGuard)) {
        handle.cancel();
        throw std::runtime_error("the task did not end within the real-time guard");
    }
    return handle.result();
}

/// The exception of type E that `task` ends with on `loop` (a VirtualLoop or a RunLoop);
/// none when it succeeds or ends with an error of another type.
template <class E, class Loop, class B>
std::optional<E> failureOf(Loop& loop, B&& task) {
    try {
        runOn(loop, std::forward<B>(task));
    } catch (const E& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

/// Sets the host's main bundle for the life of the object, then restores the empty one.
class ScopedMainBundle {
public:
    explicit ScopedMainBundle(std::string identifier) {
        HostBundle::setMain(std::make_shared<MemoryBundle>(std::move(identifier)));
    }
    ScopedMainBundle(const ScopedMainBundle&) = delete;
    ScopedMainBundle& operator=(const ScopedMainBundle&) = delete;
    ~ScopedMainBundle() { HostBundle::setMain(nullptr); }
};

using TempFolder = testsupport::TempFolder;

/// A loopback port on which nothing listens (bound and closed again at once).
inline int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

/// A test with a started reference service on an ephemeral loopback port and a loop; the
/// service's delay faults pass in the loop's virtual time.
class ServiceTest : public ::testing::Test {
protected:
    explicit ServiceTest(devserver::DevServerOptions options = {}) : server(withLoopDelays(std::move(options))) {}

    void SetUp() override { server.start(); }
    // Delays still running end in virtual time, then the transfers they held; the client's
    // kept connections to this server go before it stops.
    void TearDown() override {
        loop.runUntil([this] { return loop.parkedThreads() == 0 && loop.externalWork() == 0; }, 1h, realTimeGuard);
        HttpSession::closeIdleConnections();
        server.stop();
    }

    /// The requests of one endpoint that arrived, oldest first.
    std::vector<devserver::ReceivedRequest> received(Endpoint endpoint) const { return server.received().of(endpoint); }

    /// Waits (real time, at most `limit`) until `count` requests of the endpoint arrived.
    bool waitForRequests(Endpoint endpoint, std::size_t count, std::chrono::milliseconds limit = realTimeGuard) const {
        return server.received().waitFor(endpoint, count, limit);
    }

    /// A fault that answers `status` with exactly `body` (content type JSON).
    static Fault statusFault(int status, std::string body) {
        Fault fault;
        fault.kind = Fault::Kind::status;
        fault.status = status;
        fault.body = std::move(body);
        return fault;
    }

    /// A fault that only waits before the normal reply.
    static Fault delayFault(std::chrono::milliseconds delay) {
        Fault fault;
        fault.delay = delay;
        return fault;
    }

    static Fault kindFault(Fault::Kind kind) {
        Fault fault;
        fault.kind = kind;
        return fault;
    }

    VirtualLoop loop;
    DevServer server;

private:
    devserver::DevServerOptions withLoopDelays(devserver::DevServerOptions options) const {
        if (!options.delaySleeper) options.delaySleeper = loop.offLoopSleeper();
        return options;
    }
};

}  // namespace kestrovan::test
