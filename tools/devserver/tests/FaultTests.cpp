// Injected faults, the request-size bound and the fault syntax of the command line.

#include "tools/devserver/lib/DevServerError.h"
#include "tools/devserver/tests/ServerFixture.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace kestrovan::devserver::testing {
namespace {

using FaultTest = ServerFixture;

// A session request that the server answers with 200 when no fault is set.
const Value sessionBody = {{"transaction_id", "txn"}};

TEST_F(FaultTest, EachKindChangesTheReplyOfItsEndpointOnly) {
    // One row of the table: the fault to inject, the status the client must see and a check of the
    // body it receives.
    struct Case {
        Fault fault;
        int status;
        std::function<void(const std::string& body)> check;
    };
    Fault oversized = Fault::ofKind(Fault::Kind::oversizedBody);
    // 3u << 20 is 3,145,728 bytes. The reply must have exactly that size and still parse as an
    // object, so a client can fail on it only because of its length.
    oversized.oversizedBytes = 3u << 20;
    const std::vector<Case> cases = {
        {Fault::withStatus(503), 503, [](const std::string& body) { EXPECT_EQ(*parseJson(body), Value({{"error", "injected_fault"}, {"status", 503}})); }},
        {Fault::withStatus(200, "{\"score\":0.5}"), 200, [](const std::string& body) { EXPECT_EQ(body, "{\"score\":0.5}"); }},
        {Fault::withStatus(204), 204, [](const std::string& body) { EXPECT_EQ(body, ""); }},
        {Fault::ofKind(Fault::Kind::malformedBody), 200, [](const std::string& body) { EXPECT_FALSE(parseJson(body)); }},
        {Fault::ofKind(Fault::Kind::nonObjectBody), 200, [](const std::string& body) { EXPECT_TRUE(parseJson(body)->is_array()); }},
        {oversized, 200, [](const std::string& body) {
             EXPECT_EQ(body.size(), 3u << 20);
             EXPECT_TRUE(parseJson(body)->is_object());
         }},
    };
    for (const auto& c : cases) {
        // Setting a fault replaces the one from the previous row, so the loop needs no clearing in
        // between.
        server.setFault(Endpoint::session, c.fault);
        const auto faulted = post("/v1/sdk/session", sessionBody);
        ASSERT_TRUE(faulted);
        EXPECT_EQ(faulted->status, c.status);
        c.check(faulted->body);
        // A different endpoint must keep answering normally while the fault is active.
        EXPECT_EQ(client().Get("/v1/sdk/public-key")->status, 200);
    }
    server.clearFault(Endpoint::session);
    EXPECT_EQ(post("/v1/sdk/session", sessionBody)->status, 200);
    // Faulted requests are recorded as well: six rows plus the normal request after clearing make
    // seven.
    EXPECT_EQ(server.received().count(Endpoint::session), cases.size() + 1);
    EXPECT_TRUE(server.received().of(Endpoint::session).front().faulted);
}

TEST_F(FaultTest, DropClosesTheConnectionWithoutAReply) {
    // The client sees a read error and not a connection error: the request went out, but the
    // connection closed before a reply came. The server still records the request and goes on
    // serving others.
    server.setFault(Endpoint::verify, Fault::ofKind(Fault::Kind::drop));
    const auto result = post("/v1/verify", {{"request_id", "r"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), httplib::Error::Read);
    EXPECT_EQ(server.received().count(Endpoint::verify), 1u);
    EXPECT_EQ(client().Get("/v1/sdk/public-key")->status, 200);
}

TEST_F(FaultTest, DropReplyLosesTheReplyOfARequestThatTookEffect) {
    const std::string requestId = openRequest();
    Fault lost = Fault::ofKind(Fault::Kind::dropReply);
    // With a limit of one, the second identical post gets its real reply. Its 409 is the evidence
    // that the first post was processed although its reply was lost, which sets this kind apart
    // from drop.
    lost.times = 1;
    server.setFault(Endpoint::verify, lost);
    const Value body = {{"request_id", requestId}, {"session_id", "s"}, {"nonce", "n"}, {"frames", Value::array()}};
    const auto result = post("/v1/verify", body);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), httplib::Error::Read);
    EXPECT_EQ(post("/v1/verify", body)->status, 409);  // the first one was judged
}

TEST_F(FaultTest, DelayOutlastsAShortClientTimeout) {
    Fault slow;
    slow.delay = std::chrono::seconds(30);
    server.setFault(Endpoint::challengeConfig, slow);
    httplib::Client impatient("127.0.0.1", port);
    // The arguments are seconds and microseconds, so the client gives up after 0.2 s, long before
    // the 30 s delay is over.
    impatient.set_read_timeout(0, 200'000);
    const auto result = impatient.Get("/v1/sdk/challenge-config");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), httplib::Error::Read);
    server.stop();  // ends the pending delay instead of waiting 30 s
}

/// A delay sleeper for the tests: records each delay, and either returns at once or waits
/// for the server's stop.
struct RecordingSleeper {
    // Guards delays and sawStop, which a server thread writes while the test thread reads them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::chrono::milliseconds> delays;
    bool waitForStop = false;
    // Empty until a sleep has finished, so a sleeper that never ran is not mistaken for one that
    // saw no stop.
    std::optional<bool> sawStop;

    bool sleep(std::chrono::milliseconds delay, const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        delays.push_back(delay);
        // Announced before any waiting, so that a test can act while the delay is still pending.
        changed.notify_all();
        if (waitForStop) {
            // The stop-token overload of wait exists only on condition_variable_any. Its predicate
            // is always false, so nothing but a stop request ends the wait. The mutex is released
            // meanwhile, which lets the test inspect delays.
            std::condition_variable_any stopped;
            stopped.wait(lock, stop, [] { return false; });
        }
        sawStop = stop.stop_requested();
        // True tells the server that the delay has passed in full, false that a stop cut it short.
        return !stop.stop_requested();
    }
};

class InjectedDelayTest : public ServerFixture {
protected:
    // The base class is initialized before the member, so withSleeper still sees a valid s, and
    // only afterwards is s moved into sleeper.
    explicit InjectedDelayTest(std::shared_ptr<RecordingSleeper> s = std::make_shared<RecordingSleeper>())
        : ServerFixture(withSleeper(s)), sleeper(std::move(s)) {}

    static DevServerOptions withSleeper(const std::shared_ptr<RecordingSleeper>& s) {
        DevServerOptions options;
        // The lambda holds its own share of the recorder. The sleeper member is destroyed before
        // the base class, so the server side must not depend on that member to keep the recorder
        // alive.
        options.delaySleeper = [s](std::chrono::milliseconds delay, std::stop_token stop) { return s->sleep(delay, stop); };
        return options;
    }

    std::shared_ptr<RecordingSleeper> sleeper;
};

TEST_F(InjectedDelayTest, DelaysWaitThroughTheSleeper) {
    Fault slow;
    slow.delay = std::chrono::seconds(35);
    server.setFault(Endpoint::publicKey, slow);
    EXPECT_EQ(client().Get("/v1/sdk/public-key")->status, 200);  // the sleeper said the 35 s have passed
    EXPECT_EQ(client().Get("/v1/sdk/challenge-config")->status, 200);
    std::lock_guard lock(sleeper->mutex);
    // Exactly one entry: the request to the other endpoint did not go through the sleeper. The 35
    // s are recorded but not really waited for.
    EXPECT_EQ(sleeper->delays, std::vector<std::chrono::milliseconds>{std::chrono::seconds(35)});
    EXPECT_EQ(sleeper->sawStop, false);
}

TEST_F(InjectedDelayTest, StopEndsADelayInTheSleeper) {
    // Set before any request is sent, because the handler thread reads it.
    sleeper->waitForStop = true;
    Fault slow;
    slow.delay = std::chrono::seconds(35);
    server.setFault(Endpoint::verify, slow);
    // The post blocks until the server lets go of it, so it needs a thread of its own while the
    // test calls stop.
    std::thread caller([this] { post("/v1/verify", {{"request_id", "r"}}); });
    {
        std::unique_lock lock(sleeper->mutex);
        // Makes sure the handler is inside the sleeper before the stop. The predicate covers a
        // notification that came before this wait began, and the 10 s limit keeps a failure from
        // hanging the test.
        EXPECT_TRUE(sleeper->changed.wait_for(lock, std::chrono::seconds(10), [this] { return !sleeper->delays.empty(); }));
    }
    server.stop();  // returns only once the handler has left the sleeper
    caller.join();
    std::lock_guard lock(sleeper->mutex);
    EXPECT_EQ(sleeper->sawStop, true);
}

TEST_F(FaultTest, TimesLimitsAFaultToTheNextRequests) {
    Fault twice = Fault::withStatus(500);
    // Two requests use the fault up, and the third gets the normal reply without a call to
    // clearFault.
    twice.times = 2;
    server.setFault(Endpoint::publicKey, twice);
    EXPECT_EQ(client().Get("/v1/sdk/public-key")->status, 500);
    EXPECT_EQ(client().Get("/v1/sdk/public-key")->status, 500);
    EXPECT_EQ(client().Get("/v1/sdk/public-key")->status, 200);
}

class SizeBoundTest : public ServerFixture {
protected:
    SizeBoundTest() : ServerFixture(options()) {}
    // Static because it runs while the base class is being constructed, before this object's own
    // part exists.
    static DevServerOptions options() {
        DevServerOptions small;
        small.maxRequestBytes = 64 * 1024;
        return small;
    }
};

TEST_F(SizeBoundTest, BodiesAboveTheBoundGet413) {
    // The JSON around the id takes 21 characters, 19 before it and 2 after, so 65,515 letters
    // bring the body to exactly 65,536 bytes.
    const std::string atBound = "{\"transaction_id\":\"" + std::string(64 * 1024 - 21, 'x') + "\"}";
    ASSERT_EQ(atBound.size(), 64u * 1024);
    EXPECT_EQ(client().Post("/v1/sdk/session", atBound, "application/json")->status, 400);  // too long an id, but read
    // One trailing space gives 65,537 bytes and leaves the JSON valid, so only the size can cause
    // the refusal. The count below stays at one because the refused request is not recorded.
    const auto over = client().Post("/v1/sdk/session", atBound + " ", "application/json");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    EXPECT_EQ(server.received().count(Endpoint::session), 1u);
}

TEST(DefaultOptions, LoopbackEphemeralPortAnd16MiBBound) {
    const DevServerOptions options;
    EXPECT_EQ(options.host, "127.0.0.1");
    // Port 0 asks the system for a free port, so several servers can run side by side.
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.maxRequestBytes, 16u << 20);
}

TEST(FaultSyntax, ParsesKindsDelayAndTimes) {
    const Fault status = parseFault("status:503");
    EXPECT_EQ(status.kind, Fault::Kind::status);
    EXPECT_EQ(status.status, 503);
    // Parts are separated by commas: one kind, plus an optional delay in milliseconds and a number
    // of times. A delay alone is valid too and leaves the kind at none.
    const Fault combined = parseFault("drop,delay:250,times:3");
    EXPECT_EQ(combined.kind, Fault::Kind::drop);
    EXPECT_EQ(combined.delay, std::chrono::milliseconds(250));
    EXPECT_EQ(combined.times, 3);
    EXPECT_EQ(parseFault("delay:10").kind, Fault::Kind::none);
    EXPECT_EQ(parseFault("drop-reply").kind, Fault::Kind::dropReply);
    EXPECT_EQ(parseFault("malformed").kind, Fault::Kind::malformedBody);
    EXPECT_EQ(parseFault("non-object").kind, Fault::Kind::nonObjectBody);
    EXPECT_EQ(parseFault("oversized:1024").oversizedBytes, 1024u);
}

TEST(FaultSyntax, RefusesAnythingElse) {
    // Covers missing and malformed numbers, statuses on either side of the range (99 and 600), two
    // kinds in one fault, a value on a kind that takes none, and a trailing comma.
    for (const char* bad : {"", "status", "status:99", "status:600", "status:5x", "drop,malformed", "delay:-1",
                            "times:0", "drop:1", "teapot", "drop,", "oversized:2", "drop,drop-reply"}) {
        EXPECT_THROW(parseFault(bad), DevServerError) << bad;
    }
}

}  // namespace
}  // namespace kestrovan::devserver::testing
