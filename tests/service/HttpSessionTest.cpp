/*
 * Exercises the HTTP client from building a request to the reply or the kind of failure, against
 * real servers on the loopback interface. One fixture uses the reference service on a loop with
 * simulated time, where long delays cost no real waiting and elapsed times can be compared
 * exactly. Another uses a scripted server on a real-time loop, for stalls, pacing and dying
 * connections. The last serves HTTPS with a certificate of its own. Idle connections and the
 * default CA file are process-wide state, so the fixtures that touch them reset them after each
 * test.
 */
#include "KestrovanLive/platform/http/HttpSession.h"

#include "KestrovanLive/platform/http/HttpUrl.h"
#include "KestrovanLive/platform/http/InvalidUrlError.h"
#include "KestrovanLive/platform/http/TransportError.h"
#include "KestrovanLive/platform/runtime/CancelScope.h"
#include "KestrovanLive/platform/runtime/RunLoop.h"
#include "ScriptedHttpServer.h"
#include "ServiceTestSupport.h"

namespace kestrovan::test {
namespace {

class HttpSessionTest : public ServiceTest {
protected:
    std::string url(std::string_view path) const { return server.baseUrl() + std::string(path); }

    // Runs one transfer to its end on the fixture's loop. The session is a parameter so that a
    // test can bring its own limits.
    HttpResponse send(HttpRequest request, const HttpSession& session = HttpSession::shared()) {
        return runOn(loop, session.send(std::move(request)));
    }

    // Reduces a failed send to the kind of its TransportError, so a test can compare it directly.
    // None means that no TransportError came out.
    std::optional<TransportError::Kind> transportFailure(HttpRequest request,
                                                         const HttpSession& session = HttpSession::shared()) {
        const auto error = failureOf<TransportError>(loop, session.send(std::move(request)));
        if (!error) return std::nullopt;
        return error->kind();
    }
};

TEST(HttpRequest, SetHeaderReplacesAFieldOfAnyCaseInItsPlace) {
    HttpRequest request;
    request.setHeader("Content-Type", "text/plain");
    request.setHeader("X-One", "1");
    request.setHeader("content-type", "application/json");
    ASSERT_EQ(request.headers.size(), 2u);
    // The new value sits in the old place under the first spelling of the name.
    EXPECT_EQ(request.headers[0], HttpHeader("Content-Type", "application/json"));
    EXPECT_EQ(request.header("CONTENT-TYPE"), "application/json");
}

TEST(HttpRequest, RefusesFieldsThatWouldAddLinesOfTheirOwn) {
    HttpRequest request;
    // The last value gives its length, 3, because a string built from the bare literal would end
    // before the NUL and hold just an acceptable "a".
    for (const std::string& value : {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
        EXPECT_THROW(request.setHeader("X-App", value), std::invalid_argument);
    }
    for (const char* name : {"", "X App", "X:App", "X\r\nApp"}) {
        EXPECT_THROW(request.setHeader(name, "v"), std::invalid_argument) << name;
    }
    // A refused field must leave nothing behind, not even an entry with an empty value.
    EXPECT_TRUE(request.headers.empty());
}

TEST(HttpUrl, OnlyHttpAndHttpsUrlsWithAHost) {
    struct Case {
        std::string url;
        bool accepted;
    };
    // The length 21 in the last row covers the 19 characters up to the slash, the NUL and the x.
    // Without it the string would end before the NUL and the row would test an ordinary URL.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080/v1/verify", true},
        {"https://example.com", true},
        {"HTTPS://Example.com/a//b", true},
        {"http://[::1]:80/x", true},
        {"", false},
        {"not a url", false},
        {"example.com/v1/verify", false},  // no scheme
        {"ftp://example.com/file", false},
        {"file:///etc/passwd", false},
        {"http://", false},
        {"http:///v1/verify", false},
        {"http://exa mple.com/", false},
        {"//example.com/v1", false},
        {std::string("http://example.com/\0x", 21), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isHttpUrl(c.url), c.accepted) << c.url;
}

TEST_F(HttpSessionTest, SendsTheRequestAsBuiltAndGivesTheWholeReply) {
    HttpRequest request("POST", url("/v1/clientlog"));
    request.setHeader("Content-Type", "text/plain");
    request.setHeader("X-Trace", "first");
    // Differs from the field above in case alone, so it has to replace it instead of going out as
    // a second line.
    request.setHeader("x-trace", "second");
    request.body = R"({"stage":"s","level":"info","message":"m","ua":"u"})";
    const HttpResponse reply = send(request);
    EXPECT_EQ(reply.status, 204);

    const auto arrived = received(Endpoint::clientLog);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].method, "POST");
    EXPECT_EQ(arrived[0].body, request.body);
    EXPECT_EQ(arrived[0].header("Content-Type"), "text/plain");
    EXPECT_EQ(arrived[0].header("X-Trace"), "second");
    std::size_t traces = 0;
    // Adds 1 for each field of that name in any case, which would reveal a duplicate that a lookup
    // by name could hide.
    for (const auto& [name, value] : arrived[0].headers) traces += sameHttpHeaderName(name, "X-Trace");
    EXPECT_EQ(traces, 1u);
    // Neither field was set on the request, so neither may be added on the way out.
    EXPECT_FALSE(arrived[0].header("Expect"));
    EXPECT_FALSE(arrived[0].header("User-Agent"));
}

TEST_F(HttpSessionTest, AddsNoContentTypeOfItsOwn) {
    HttpRequest post("POST", url("/v1/sdk/session"));
    post.body = R"({"transaction_id":"t-1"})";
    EXPECT_EQ(send(post).status, 200);
    const HttpResponse get = send(HttpRequest("GET", url("/v1/sdk/public-key")));
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.header("content-type"), "application/json");
    EXPECT_NE(get.body.find("\"publicKey\""), std::string::npos);

    ASSERT_EQ(received(Endpoint::session).size(), 1u);
    // The request had a body but no such field, and the client must not fill in a type for it.
    EXPECT_FALSE(received(Endpoint::session)[0].header("Content-Type"));
    ASSERT_EQ(received(Endpoint::publicKey).size(), 1u);
    EXPECT_FALSE(received(Endpoint::publicKey)[0].header("Content-Type"));
}

TEST_F(HttpSessionTest, ReturnsRefusalsAndRedirectsWithoutFollowingThem) {
    Fault redirect = statusFault(302, "{}");
    server.setFault(Endpoint::publicKey, redirect);
    // A redirect is an ordinary reply to the caller: send returns it and does not throw. The same
    // goes for the 503 below.
    EXPECT_EQ(send(HttpRequest("GET", url("/v1/sdk/public-key"))).status, 302);
    server.setFault(Endpoint::consent, statusFault(503, "down"));
    const HttpResponse refused = send(HttpRequest("POST", url("/v1/consent")));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "down");
    EXPECT_FALSE(refused.isSuccess());
}

TEST_F(HttpSessionTest, AUrlThatIsNotOneFailsBeforeAnythingIsSent) {
    // The last one has a space after the server's own address, so it fails on its form although a
    // server is listening there.
    const std::vector<std::string> badUrls = {"", "localhost", "ftp://127.0.0.1/x", "http://", server.baseUrl() + " /v1"};
    for (const std::string& bad : badUrls) {
        EXPECT_TRUE(failureOf<InvalidUrlError>(loop, HttpSession::shared().send(HttpRequest("GET", bad)))) << bad;
        // A detached request gives the caller no task through which an error could arrive, so a
        // bad URL has to be thrown by the call itself.
        EXPECT_NO_THROW(runOn(loop, [&]() -> Task<> {
            try {
                HttpSession::shared().sendDetached(HttpRequest("POST", bad));
                ADD_FAILURE() << "sent " << bad;
            } catch (const InvalidUrlError&) {
            }
            co_return;
        }));
    }
    EXPECT_TRUE(server.received().all().empty());
}

TEST_F(HttpSessionTest, TransportFailuresAreToldApart) {
    // Nothing listens on this port, so the connection is refused instead of timing out.
    HttpRequest refused("GET", "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1/sdk/public-key");
    EXPECT_EQ(transportFailure(refused), TransportError::Kind::cannotConnect);

    server.setFault(Endpoint::publicKey, delayFault(3s));
    HttpRequest slow("GET", url("/v1/sdk/public-key"));
    slow.timeout = 200ms;
    const Duration before = loop.elapsed();
    EXPECT_EQ(transportFailure(slow), TransportError::Kind::timedOut);
    EXPECT_EQ(loop.elapsed() - before, 200ms);  // the time-out ended it, not the service's 3 s

    server.setFault(Endpoint::publicKey, kindFault(Fault::Kind::drop));
    EXPECT_EQ(transportFailure(HttpRequest("GET", url("/v1/sdk/public-key"))), TransportError::Kind::connectionLost);

    server.setFault(Endpoint::publicKey, kindFault(Fault::Kind::oversizedBody));  // 17 MiB
    EXPECT_EQ(transportFailure(HttpRequest("GET", url("/v1/sdk/public-key"))), TransportError::Kind::replyTooLarge);

    // Takes away the oversized body, so the next failure comes from the session's small limit on a
    // normal reply.
    server.clearFaults();
    HttpSessionOptions small;
    small.maxReplyBytes = 100;  // the key reply is some 800 bytes
    EXPECT_EQ(transportFailure(HttpRequest("GET", url("/v1/sdk/public-key")), HttpSession(small)),
              TransportError::Kind::replyTooLarge);
    // The same reply fits once the limit is above its size, which shows that the 100 bytes caused
    // the failure before.
    small.maxReplyBytes = 4096;
    EXPECT_EQ(send(HttpRequest("GET", url("/v1/sdk/public-key")), HttpSession(small)).status, 200);
}

TEST_F(HttpSessionTest, OnAVirtualLoopTheTimeOutRunsInLoopTimeElseInTheWorker) {
    server.setFault(Endpoint::publicKey, delayFault(35s));  // passes in the fixture loop's time
    // The count covers the whole process and may include transfers left over from other tests, so
    // the check below looks at the difference.
    const std::size_t already = HttpSession::transfersInFlight();
    HttpRequest slow("GET", url("/v1/sdk/public-key"));
    slow.timeout = 8s;
    const auto failure = failureOf<TransportError>(loop, HttpSession::shared().send(slow));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TransportError::Kind::timedOut);
    EXPECT_EQ(loop.elapsed(), 8s);
    // The transfer is left to end with the server's delay, counted as external work till then.
    EXPECT_EQ(loop.externalWork(), 1u);
    EXPECT_EQ(HttpSession::transfersInFlight(), already + 1);
    // Lets the simulated clock run on until the abandoned transfer has ended.
    ASSERT_TRUE(loop.runUntil([&] { return loop.externalWork() == 0; }));
    // The delay began at 0 s and the time-out at 8 s did not shorten it, so the external work ends
    // at 35 s.
    EXPECT_EQ(loop.elapsed(), 35s);

    // A real-time loop leaves the limit to the worker (the fixture loop, and with it the
    // server's delay, stands still meanwhile).
    RunLoop real;
    slow.timeout = 200ms;
    const auto idle = failureOf<TransportError>(real, HttpSession::shared().send(slow));
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->kind(), TransportError::Kind::timedOut);
    EXPECT_EQ(loop.elapsed(), 35s);
}

TEST_F(HttpSessionTest, CancellingTheAwaitingTaskStopsTheTransfer) {
    // On a real-time loop. The server's delay passes in the fixture loop's time, which
    // stands still meanwhile, and the request's idle limit is an hour: only the
    // cancellation can end the transfer.
    server.setFault(Endpoint::publicKey, delayFault(10s));
    RunLoop real;
    HttpRequest request("GET", url("/v1/sdk/public-key"));
    request.timeout = std::chrono::hours(1);
    const HttpSession session;
    const std::size_t already = HttpSession::transfersInFlight();
    auto handle = spawn(real, session.send(request));
    ASSERT_TRUE(real.runUntil([&] { return HttpSession::transfersInFlight() > already; }, realTimeGuard));  // started
    // A started transfer has not necessarily reached the server. Waiting for the request makes
    // sure that a server thread is there to be counted at the end.
    ASSERT_TRUE(waitForRequests(Endpoint::publicKey, 1));
    // A wait of zero just asks for the present state: the transfer is still running.
    EXPECT_FALSE(session.waitUntilIdle(Duration::zero()));

    handle.cancel();
    ASSERT_TRUE(real.runUntil([&] { return handle.done(); }, realTimeGuard));
    EXPECT_THROW(handle.result(), Cancelled);
    // Waits instead of asking once, because the end of the task does not show that the transfer
    // itself has ended.
    EXPECT_TRUE(session.waitUntilIdle(realTimeGuard));
    EXPECT_EQ(loop.parkedThreads(), 1u);  // the server still holds the request it got
}

TEST_F(HttpSessionTest, OnAVirtualLoopACancelledTransferEndsWithItsServer) {
    server.setFault(Endpoint::publicKey, delayFault(10s));
    auto handle = spawn(loop, HttpSession::shared().send(HttpRequest("GET", url("/v1/sdk/public-key"))));
    // A parked thread means that the server has the request and is sitting out its delay, so the
    // cancellation hits a transfer in progress.
    ASSERT_TRUE(loop.runUntil([&] { return loop.parkedThreads() == 1; }));
    handle.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return handle.done(); }));
    EXPECT_THROW(handle.result(), Cancelled);
    // The task ends at once in loop time, while the transfer behind it goes on.
    EXPECT_EQ(loop.elapsed(), Duration::zero());
    EXPECT_EQ(loop.externalWork(), 1u);  // paired with the server's delay
    ASSERT_TRUE(loop.runUntil([&] { return loop.externalWork() == 0; }));
    // The clock had not moved before the cancellation, so the server's delay now passes in full.
    EXPECT_EQ(loop.elapsed(), 10s);
}

TEST_F(HttpSessionTest, ADetachedRequestIsSentWithoutAnyoneWaiting) {
    HttpRequest request("POST", url("/v1/clientlog"));
    request.setHeader("Content-Type", "application/json");
    request.body = R"({"stage":"detached","level":"info","message":"","ua":"u"})";
    HttpSession(HttpSessionOptions::ephemeral()).sendDetached(request);  // the session handle goes at once
    // With no task to await, the request's arrival at the server is the one sign that it was sent.
    ASSERT_TRUE(waitForRequests(Endpoint::clientLog, 1));
    EXPECT_EQ(received(Endpoint::clientLog)[0].body, request.body);
}

/// Transport behaviour against a scripted loopback server: what is sent again, and when a
/// transfer counts as stalled. On a real-time loop: the worker's own limits are what these
/// tests are about (a loop that simulates time keeps the request's time-out in loop time).
class HttpTransportTest : public ::testing::Test {
protected:
    using Step = ScriptedHttpServer::Step;

    // Drops connections kept open to this test's servers, so that no later test is handed one
    // whose server is gone.
    void TearDown() override { HttpSession::closeIdleConnections(); }

    /// The reply, or the kind of transport failure as "transport:<kind>".
    std::string outcomeOf(HttpRequest request) {
        // A reply becomes its status and body size, such as "200:81920" for 80 KiB. An exception
        // of another type is not caught and fails the test.
        try {
            const HttpResponse reply = runOn(loop, HttpSession().send(std::move(request)));
            return std::to_string(reply.status) + ":" + std::to_string(reply.body.size());
        } catch (const TransportError& error) {
            return "transport:" + std::string(describe(error.kind()));
        }
    }

    static HttpRequest post(const ScriptedHttpServer& server, std::string body) {
        HttpRequest request("POST", server.url("/v1/verify"));
        request.body = std::move(body);
        return request;
    }

    RunLoop loop;
};

TEST_F(HttpTransportTest, ARequestWhoseReusedConnectionDiesIsNotSentAgain) {
    // GET is covered too, although HTTP regards it as idempotent and would allow a client to
    // repeat it.
    for (const std::string method : {"POST", "GET"}) {
        SCOPED_TRACE(method);
        // One step is used up per request: a reply, a connection closed without one, and a reply
        // again. A hidden second attempt would take the third step and succeed, and the failure
        // expected below would not appear.
        ScriptedHttpServer server({Step::reply(), Step::closeWithoutReply(), Step::reply()});
        HttpRequest request(method, server.url("/v1/verify"));
        if (method == "POST") request.body = R"({"request_id":"r"})";
        const HttpSession session;
        EXPECT_EQ(runOn(loop, session.send(request)).status, 200);

        const auto lost = failureOf<TransportError>(loop, session.send(request));
        ASSERT_TRUE(lost);
        EXPECT_EQ(lost->kind(), TransportError::Kind::connectionLost);
        const auto received = server.received();
        // Two requests for two sends: the lost one was not repeated behind the caller's back.
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1].connection, 1u);  // the kept connection was the one that died
        EXPECT_EQ(received[1].head, received[0].head);

        EXPECT_EQ(runOn(loop, session.send(request)).status, 200);  // the next request goes out as usual
        EXPECT_EQ(server.received().size(), 3u);
    }
}

// The limits are short and the paced transfers four times as long; the pace (a step every
// 20 ms) stays far inside the limit however loaded the machine is.
TEST_F(HttpTransportTest, TheTimeOutLimitsIdleTimeNotTheWholeTransfer) {
    constexpr auto limit = 400ms;
    // 1 KiB every 20 ms: the 80 KiB reply takes 80 steps, 80 * 20 ms = 1.6 s, against a limit of
    // 400 ms.
    const ScriptedHttpServer::Pace steady{1024, 20ms};

    Step slowReply = Step::reply(std::string(80 * 1024, 'x'));  // 1.6 s
    slowReply.replyPace = steady;
    ScriptedHttpServer download({slowReply});
    HttpRequest get("GET", download.url("/v1/sdk/public-key"));
    get.timeout = limit;
    EXPECT_EQ(outcomeOf(get), "200:81920");

    Step slowRead = Step::reply();
    // 8 KiB every 20 ms, so the 640 KiB body also takes 80 steps and 1.6 s.
    slowRead.readPace = {8 * 1024, 20ms};
    ScriptedHttpServer upload({slowRead}, true);
    HttpRequest verify = post(upload, std::string(640 * 1024, 'x'));  // 1.6 s
    verify.timeout = limit;
    EXPECT_EQ(outcomeOf(verify), "200:2");
    ASSERT_EQ(upload.received().size(), 1u);
    // The status alone would not show that the server took in the whole body, so its size is
    // compared as well.
    EXPECT_EQ(upload.received()[0].bodyBytes, verify.body.size());
}

TEST_F(HttpTransportTest, AStallLongerThanTheTimeOutFailsTheTransfer) {
    Step midReply = Step::reply(std::string(4096, 'x'));
    midReply.stallMidReply = true;
    // The server sends 1000 of the 4096 body bytes and then falls silent, so the client has part
    // of a reply when the limit strikes.
    midReply.stallAfterBytes = 1000;
    Step midBody = Step::stall();
    // The server takes 64 KiB of the 1 MiB body and stops reading. The rest does not fit in the
    // link, so the client is stuck while sending, not while waiting for a reply.
    midBody.stallAfterBytes = 64 * 1024;
    struct Case {
        const char* name;
        Step step;
    };
    const Case cases[] = {
        {"no reply at all", Step::stall()},
        {"the reply stops half-way", midReply},
        {"the request body is no longer read", midBody},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedHttpServer server({k.step}, true);
        HttpRequest request = post(server, std::string(1 << 20, 'x'));  // more than the link holds
        request.timeout = 300ms;
        // All three stalls count as a time-out, wherever in the transfer they occur, and not as a
        // lost connection.
        EXPECT_EQ(outcomeOf(request), "transport:timed out");
    }
}

/// The reference service over HTTPS with a certificate from a throw-away authority.
class HttpsSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because the server's TLS options name the files written here.
        certificate = devserver::generateTestCertificate(folder.path());
        devserver::DevServerOptions options;
        options.tls = devserver::TlsFiles{certificate.serverCertificate, certificate.serverKey};
        server = std::make_unique<DevServer>(options);
        server->start();
    }
    void TearDown() override {
        // The default CA file holds for the whole process. Left set, it would make later tests
        // accept this authority without having asked for it.
        HttpSession::setDefaultCaFile(std::nullopt);
        HttpSession::closeIdleConnections();
        server->stop();
    }

    // The host can be chosen so that the certificate is checked against the name as well as the
    // address.
    HttpRequest keyRequest(const std::string& host = "127.0.0.1") const {
        return HttpRequest("GET", "https://" + host + ":" + std::to_string(server->port()) + "/v1/sdk/public-key");
    }

    // Declared before the server, so it is destroyed after it and the certificate files outlast
    // their user.
    TempFolder folder;
    devserver::TestCertificateFiles certificate;
    std::unique_ptr<DevServer> server;
    VirtualLoop loop;
};

TEST_F(HttpsSessionTest, TrustsTheTestAuthorityOnlyWhenToldTo) {
    // Runs before this test has made any session that accepts the authority, so there is no
    // verified connection of its own to reuse.
    const auto untrusted = failureOf<TransportError>(loop, HttpSession().send(keyRequest()));
    ASSERT_TRUE(untrusted);
    EXPECT_EQ(untrusted->kind(), TransportError::Kind::tls);

    HttpSessionOptions trusting;
    // Applies to sessions made from these options; the process-wide default stays unset until
    // further down.
    trusting.caFile = certificate.caCertificate;
    const HttpSession session(trusting);
    EXPECT_EQ(runOn(loop, session.send(keyRequest())).status, 200);
    // The same server under its name: the certificate has to cover localhost as well as 127.0.0.1.
    EXPECT_EQ(runOn(loop, session.send(keyRequest("localhost"))).status, 200);

    HttpSession::setDefaultCaFile(certificate.caCertificate);
    // The same call as the first one in this test, with nothing set on the session. What lets it
    // succeed now is the new default.
    EXPECT_EQ(runOn(loop, HttpSession().send(keyRequest())).status, 200);
}

}  // namespace
}  // namespace kestrovan::test
