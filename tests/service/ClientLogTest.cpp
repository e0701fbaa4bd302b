/*
 * Checks the client log from its pure parts up to the wire: cutting text by grapheme, building the
 * event and the user agent, then sending to a local server. The sending tests share one
 * process-wide configuration, which each sets before logging and TearDown switches off. Since
 * sending is detached, a test can't look at the server right after clientLog; it first waits for a
 * request count or flushes. To show that something was not sent, a marker event is logged last and
 * whatever arrived besides it is examined.
 */
#include "KestrovanLive/service/ClientLog.h"

#include "KestrovanLive/service/CommonHeaders.h"
#include "ServiceTestSupport.h"

namespace kestrovan::test {
namespace {

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

TEST(FirstGraphemes, CountsUserPerceivedCharactersNotBytes) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";                                           // regional pair
    const std::string accented = "e\xCC\x81";                                                              // e + combining acute
    struct Case {
        std::string name;
        std::string text;
        std::size_t count;
        std::string expected;
    };
    // Inputs run past the limit in units of several bytes, so a cut by bytes or code points would
    // show. One family is 4+3+4+3+4 = 18 bytes and five code points, yet counts as one: 301 of
    // them are cut to 300, which is 5400 bytes. Ill-formed bytes count one each and pass through
    // unchanged.
    const std::vector<Case> cases = {
        {"short ASCII", "hello", 300, "hello"},
        {"1000 ASCII", std::string(1000, 'a'), 300, std::string(300, 'a')},
        {"emoji", repeat("\xF0\x9F\x98\x80", 400), 300, repeat("\xF0\x9F\x98\x80", 300)},
        {"ZWJ families", repeat(family, 301), 300, repeat(family, 300)},
        {"flags", repeat(flag, 310), 300, repeat(flag, 300)},
        {"combining marks", repeat(accented, 305), 300, repeat(accented, 300)},
        {"CR LF is one", repeat("\r\n", 301), 300, repeat("\r\n", 300)},
        {"exactly the limit", repeat("\xC3\xA9", 300), 300, repeat("\xC3\xA9", 300)},
        {"empty", "", 300, ""},
        {"ill-formed bytes", std::string(400, '\xFF'), 300, std::string(300, '\xFF')},
    };
    for (const auto& c : cases) EXPECT_EQ(firstGraphemes(c.text, c.count), c.expected) << c.name;
}

TEST(ClientLogEvent, ExtraOnlyWhenItHasEntries) {
    const Value bare = clientLogEvent("flow_start", "info", "", Value::object(), "ua-text");
    // Compared as text, so the order of the keys is pinned along with their values.
    EXPECT_EQ(toJson(bare), R"({"stage":"flow_start","level":"info","message":"","ua":"ua-text"})");
    const Value withExtra = clientLogEvent("flow_error", "error", "m", Value{{"phase", "submit"}}, "u");
    EXPECT_EQ(withExtra.at("extra"), (Value{{"phase", "submit"}}));
    // An extra that isn't an object is dropped, and the event is still built.
    EXPECT_FALSE(clientLogEvent("s", "warn", "m", Value("not an object"), "u").contains("extra"));
}

TEST(ClientLogUserAgent, DescribesTheMachineAndTheLibrary) {
    DeviceFacts facts;
    facts.osName = "Debian GNU/Linux";
    facts.osVersion = "12";
    facts.machine = "aarch64";
    EXPECT_EQ(clientLogUserAgent(facts, "ios-2.0.0-beta.69"), "Debian GNU/Linux 12; aarch64; KestrovanLive/ios-2.0.0-beta.69");
    // With no version the space before it goes too, leaving no gap ahead of the semicolon.
    facts.osVersion.clear();
    EXPECT_EQ(clientLogUserAgent(facts, "v"), "Debian GNU/Linux; aarch64; KestrovanLive/v");
}

/// Events are sent detached: no loop waits for them, so the service's delays pass in real time.
class ClientLogTest : public ServiceTest {
protected:
    ClientLogTest() : ServiceTest(realTimeDelays()) {}

    static devserver::DevServerOptions realTimeDelays() {
        devserver::DevServerOptions options;
        options.delaySleeper = devserver::sleepInRealTime;
        return options;
    }

    void TearDown() override {
        // The configuration outlives the fixture, so it is turned off before the base class tears
        // down; otherwise the next test would begin with this one's address.
        configureClientLog("", libraryVersion, false);
        ServiceTest::TearDown();
    }

    /// The client-log events the server received, once `count` have arrived.
    std::vector<Value> events(std::size_t count) {
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value. After a timeout this still returns what arrived, so callers check the size before
        // indexing.
        EXPECT_TRUE(waitForRequests(Endpoint::clientLog, count));
        return server.clientLogEvents();
    }

    /// Logs "marker" and flushes the log: every event sent before has then arrived or failed
    /// (nothing is retried). Gives the events received other than the marker, after checking
    /// that the marker arrived (the log was on).
    std::vector<Value> eventsBeforeMarker(DevServer& target) {
        clientLog("marker", "info", "", Value::object());
        EXPECT_TRUE(flushClientLog(realTimeGuard));
        std::vector<Value> earlier;
        std::size_t markers = 0;
        for (const auto& e : target.clientLogEvents()) {
            // The default keeps an event that lacks a stage from throwing; it then counts as an
            // earlier event and the caller's check reports it.
            if (e.value("stage", "") == "marker") {
                ++markers;
            } else {
                earlier.push_back(e);
            }
        }
        EXPECT_EQ(markers, 1u);
        return earlier;
    }
};

TEST_F(ClientLogTest, AnEventAsTheServiceReceivesIt) {
    // Supplies the identifier expected in the application header below.
    const ScopedMainBundle bundle("com.example.host");
    configureClientLog(server.baseUrl(), libraryVersion, true);
    const std::string message = repeat("\xF0\x9F\x98\x80", 1000);
    clientLog("position_heal", "warn", message, Value{{"restarts", 1}});

    const auto arrived = events(1);
    ASSERT_EQ(arrived.size(), 1u);
    const Value& event = arrived[0];
    EXPECT_EQ(event.at("stage"), "position_heal");
    EXPECT_EQ(event.at("level"), "warn");
    // Of 1000 four-byte emoji 300 arrive, 1200 bytes: the cut happens on the way out, not in the
    // caller.
    EXPECT_EQ(event.at("message"), repeat("\xF0\x9F\x98\x80", 300));
    EXPECT_EQ(event.at("ua"), clientLogUserAgent(DeviceFacts::current(), "ios-2.0.0-beta.69"));
    EXPECT_EQ(event.at("extra"), (Value{{"restarts", 1}}));

    const auto request = received(Endpoint::clientLog).at(0);
    EXPECT_EQ(request.path, "/v1/clientlog");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header(versionHeader), "ios-2.0.0-beta.69");
    EXPECT_EQ(request.header(applicationHeader), "com.example.host");
}

TEST_F(ClientLogTest, NothingIsSentWhenOffOrWithoutAUsableBaseUrl) {
    configureClientLog(server.baseUrl(), libraryVersion, false);
    clientLog("disabled", "info", "", Value::object());
    configureClientLog("", libraryVersion, true);
    clientLog("empty base", "info", "", Value::object());
    configureClientLog("not a url", libraryVersion, true);
    clientLog("bad base", "info", "", Value::object());

    // Only now does the log work. The marker travels the same path as the three events would have,
    // so its arrival alone shows that they were dropped and not merely late.
    configureClientLog(server.baseUrl(), libraryVersion, true);
    EXPECT_TRUE(eventsBeforeMarker(server).empty());
}

TEST_F(ClientLogTest, TheBaseUrlIsUsedExactlyAsConfigured) {
    configureClientLog(server.baseUrl() + "/", libraryVersion, true);
    clientLog("slash", "info", "", Value::object());
    ASSERT_TRUE(waitForRequests(Endpoint::unknown, 1));
    // The path is appended without joining slashes: a base ending in "/" plus "/v1/clientlog"
    // gives two, which the server files under its unknown endpoint.
    EXPECT_EQ(received(Endpoint::unknown)[0].path, "//v1/clientlog");
}

TEST_F(ClientLogTest, AFailingServiceChangesNothingAndNothingIsRetried) {
    configureClientLog(server.baseUrl(), libraryVersion, true);
    server.setFault(Endpoint::clientLog, statusFault(500, "no"));
    clientLog("refused", "error", "", Value::object());
    ASSERT_TRUE(waitForRequests(Endpoint::clientLog, 1));
    // The fault is lifted only after the refused request has arrived, so that the event meets the
    // 500 and the marker doesn't.
    server.clearFaults();
    const auto earlier = eventsBeforeMarker(server);
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier[0].at("stage"), "refused");
    // The refused event and the marker make two; a retry would make three. The server records an
    // event even when it answers 500, which is why "refused" is found above.
    EXPECT_EQ(server.received().count(Endpoint::clientLog), 2u);
}

TEST_F(ClientLogTest, TheLatestConfigurationWins) {
    DevServer second;
    second.start();
    configureClientLog(server.baseUrl(), libraryVersion, true);
    configureClientLog(second.baseUrl(), libraryVersion, true);
    clientLog("to the second", "info", "", Value::object());
    const auto atSecond = eventsBeforeMarker(second);
    ASSERT_EQ(atSecond.size(), 1u);
    EXPECT_EQ(atSecond[0].at("stage"), "to the second");
    // Being configured first must not leave the first server with a copy.
    EXPECT_EQ(server.received().count(Endpoint::clientLog), 0u);
    HttpSession::closeIdleConnections();
    second.stop();
}

TEST_F(ClientLogTest, NeitherAnUnreachableNorASilentServiceHoldsTheCaller) {
    // The service holds the event until it stops: clientLog returns while its transfer is
    // still in flight, so it never waited for the reply.
    configureClientLog("http://127.0.0.1:" + std::to_string(closedPort()), libraryVersion, true);
    clientLog("unreachable", "info", std::string(100000, 'x'), Value::object());
    // Emptying the log here matters for the zero-wait flush further down: its false can then only
    // come from the held event.
    ASSERT_TRUE(flushClientLog(realTimeGuard));  // refused; nothing is left of it
    server.setFault(Endpoint::clientLog, delayFault(std::chrono::hours(1)));
    configureClientLog(server.baseUrl(), libraryVersion, true);
    clientLog("held", "info", "", Value::object());
    ASSERT_TRUE(waitForRequests(Endpoint::clientLog, 1));
    EXPECT_FALSE(flushClientLog(Duration::zero()));  // still in flight
    // The server notes the event on arrival, before its delay, so it can be read while the reply
    // is outstanding.
    EXPECT_EQ(server.clientLogEvents().at(0).at("stage"), "held");
    server.stop();  // ends the delay: the held event's transfer ends with a 503
    EXPECT_TRUE(flushClientLog(realTimeGuard));
}

}  // namespace
}  // namespace kestrovan::test
