/*
 * Checks how a network path turns into a small state object and how a monitor follows the source
 * that supplies the paths. The mapping is tested alone first. The fixture then gives the monitor a
 * scripted source: a test calls start, delivers paths by hand, and reads the latest one back
 * through snapshot. The last two tests use the rtnetlink source, where paths come on the source's
 * own thread and the test has to wait for the first.
 */
#include "KestrovanLive/capture/NetworkMonitor.h"

#include "KestrovanLive/platform/net/NetlinkPathSource.h"
#include "KestrovanLive/platform/net/ScriptedPathSource.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace kestrovan {
namespace {

using enum InterfaceType;

NetworkPath path(PathStatus status, std::vector<InterfaceType> interfaces, bool expensive = false,
                 bool constrained = false) {
    return NetworkPath{status, std::move(interfaces), expensive, constrained};
}

struct SnapshotCase {
    const char* name;
    NetworkPath path;
    const char* json;
};

TEST(NetworkMonitorSnapshot, DescribesThePathWithWifiFirst) {
    // Comparing the whole JSON text pins the key order as well as the values. The order in which
    // interfaces are listed does not decide the type: wifi wins although cellular comes first, and
    // cellular wins over a wired link listed before it. Metered follows the expensive flag, not
    // the type, so the third case is cellular and unmetered.
    const SnapshotCase cases[] = {
        {"Wi-Fi and cellular", path(PathStatus::satisfied, {cellular, wifi}, true),
         R"({"online":true,"connection_type":"wifi","metered":true,"constrained":false})"},
        {"cellular", path(PathStatus::satisfied, {cellular}, true, true),
         R"({"online":true,"connection_type":"cellular","metered":true,"constrained":true})"},
        {"cellular over wired", path(PathStatus::satisfied, {wiredEthernet, cellular}),
         R"({"online":true,"connection_type":"cellular","metered":false,"constrained":false})"},
        {"wired", path(PathStatus::satisfied, {wiredEthernet}),
         R"({"online":true,"connection_type":"ethernet","metered":false,"constrained":false})"},
        {"loopback only", path(PathStatus::unsatisfied, {loopback}),
         R"({"online":false,"connection_type":"other","metered":false,"constrained":false})"},
        {"nothing", path(PathStatus::unsatisfied, {}),
         R"({"online":false,"connection_type":"other","metered":false,"constrained":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(toJson(NetworkMonitor::snapshotOf(c.path)), c.json) << c.name;
}

class NetworkMonitorTest : public ::testing::Test {
protected:
    NetworkMonitorTest() {
        auto owned = std::make_unique<ScriptedPathSource>();
        // Taken before the move, because the monitor owns the source afterwards. The pointer is
        // valid only as long as the monitor lives.
        source = owned.get();
        monitor = std::make_unique<NetworkMonitor>(std::move(owned));
    }
    ScriptedPathSource* source;
    std::unique_ptr<NetworkMonitor> monitor;
};

TEST_F(NetworkMonitorTest, IsEmptyUntilTheFirstPathAndKeepsTheLatest) {
    EXPECT_FALSE(source->running()) << "construction starts nothing";
    // An empty object means no path is known yet, which differs from a snapshot with online false.
    EXPECT_EQ(monitor->snapshot(), Value::object());

    monitor->start();
    EXPECT_EQ(source->threadName(), "kestrovan.network");
    EXPECT_EQ(monitor->snapshot(), Value::object());
    source->deliver(path(PathStatus::satisfied, {wifi}));
    // Each delivery replaces the path and is not merged into it: with wifi still present the type
    // would be wifi, not ethernet.
    source->deliver(path(PathStatus::satisfied, {wiredEthernet}));
    EXPECT_EQ(monitor->snapshot()["connection_type"], "ethernet");
}

TEST_F(NetworkMonitorTest, CancelStopsUpdatesButKeepsThePathAndStartFollowsAgain) {
    monitor->start();
    monitor->start();
    EXPECT_EQ(source->starts(), 1) << "a second start is ignored";
    source->deliver(path(PathStatus::satisfied, {wifi}));
    monitor->cancel();
    EXPECT_FALSE(source->running());
    // Delivered after cancel, so it must be lost: online stays true from the wifi path.
    source->deliver(path(PathStatus::unsatisfied, {}));
    EXPECT_EQ(monitor->snapshot()["online"], true);

    // Unlike the repeated start above, this one must take effect, so ignoring a start has to
    // depend on whether the monitor is running now.
    monitor->start();
    source->deliver(path(PathStatus::unsatisfied, {}));
    EXPECT_EQ(monitor->snapshot()["online"], false);
}

TEST_F(NetworkMonitorTest, PathsFromTheSourceThreadAndSnapshotsFromAnotherDoNotRace) {
    monitor->start();
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        // Even rounds deliver metered cellular and odd rounds unmetered wifi. In both paths
        // metered equals "is cellular", so wifi with metered true could only come from two paths
        // mixed in one snapshot.
        for (int i = 0; !stop; ++i)
            source->deliver(i % 2 ? path(PathStatus::satisfied, {wifi}) : path(PathStatus::satisfied, {cellular}, true));
    });
    for (int i = 0; i < 2000; ++i) {
        const Value snapshot = monitor->snapshot();
        // The writer may not have delivered anything yet, and an empty object has no keys to read.
        if (snapshot.empty()) continue;
        const auto type = snapshot["connection_type"].get<std::string>();
        EXPECT_TRUE(type == "wifi" || type == "cellular");
        EXPECT_EQ(snapshot["metered"], type == "cellular") << "a snapshot mixes two paths";
    }
    stop = true;
    // The thread uses stop and the fixture's source by reference, so it has to end before either
    // goes away.
    writer.join();
}

TEST_F(NetworkMonitorTest, DestroyingTheMonitorCancelsItsSource) {
    monitor->start();
    monitor.reset();  // the source goes with the monitor; nothing may call into freed memory
    SUCCEED();
}

// The real backend on this machine: only what holds everywhere is asserted.
TEST(NetlinkPathSource, ReportsThisMachinesPathWithoutLoopback) {
    // Asked directly, without start: currentPath needs no running source.
    NetlinkPathSource direct;
    const auto now = direct.currentPath();
    ASSERT_TRUE(now) << "rtnetlink answered nothing";
    EXPECT_FALSE(now->usesInterfaceType(loopback));
    EXPECT_EQ(now->status == PathStatus::satisfied, !now->interfaces.empty());

    std::mutex m;
    std::condition_variable cv;
    std::optional<NetworkPath> first;
    std::string threadName;
    // Declared after the mutex, the condition variable and the results that its callback captures,
    // so it is destroyed before them.
    NetlinkPathSource source;
    source.start("kestrovan.network", [&](const NetworkPath& p) {
        // Linux thread names hold 15 characters and a terminating null. The 17 characters of the
        // label therefore lose their last two.
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof(name));
        std::lock_guard lock(m);
        // Later reports leave both values alone. They are written once, before the wait ends, so
        // the checks after it can read them without the lock.
        if (!first) {
            first = p;
            threadName = name;
        }
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        // The predicate covers a report that came before the wait began, as well as spurious
        // wakeups.
        cv.wait(lock, [&] { return first.has_value(); });  // the source reports the current path at once
    }
    source.cancel();
    EXPECT_EQ(threadName, "kestrovan.netwo") << "the queue label cut to the 15 characters Linux keeps";
    EXPECT_FALSE(first->usesInterfaceType(loopback));
    EXPECT_TRUE(first->status == PathStatus::satisfied || first->status == PathStatus::unsatisfied);
    EXPECT_FALSE(first->isConstrained);

    const Value snapshot = NetworkMonitor::snapshotOf(*first);
    ASSERT_EQ(snapshot.size(), 4u);
    const auto type = snapshot["connection_type"].get<std::string>();
    EXPECT_TRUE(type == "wifi" || type == "cellular" || type == "ethernet" || type == "other") << type;

    source.cancel();  // a second cancel does nothing
    // A cancelled source can be started again, with another label and handler.
    source.start("again", [](const NetworkPath&) {});
    source.cancel();
}

TEST(NetlinkPathSource, TheDefaultMonitorFollowsTheRealPath) {
    NetworkMonitor monitor;
    monitor.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls because the first path arrives on another thread. The loop ends with the first
    // snapshot, and the deadline keeps a silent source from hanging the test.
    while (monitor.snapshot().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    monitor.cancel();
    // Read after cancel, which keeps the last path.
    const Value snapshot = monitor.snapshot();
    ASSERT_FALSE(snapshot.empty());
    EXPECT_TRUE(snapshot["online"].is_boolean());
}

}  // namespace
}  // namespace kestrovan
