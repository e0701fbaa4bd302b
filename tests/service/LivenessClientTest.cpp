/*
 * Runs LivenessClient's three calls, consent, request and verify, against a test service and
 * checks both directions: what is sent and how a reply or a failure is reported. Each call returns
 * a task that a test runs to its end on a virtual loop, so waits are measured in the loop's time.
 * outcomeOf turns a result or an exception into a text, which lets one table of cases serve the
 * three calls. Faults set per endpoint produce the replies, and bodies, paths and headers are read
 * back from the requests the service recorded. The identifiers form a chain: a consent yields the
 * one a request needs, and a request the one to verify.
 */
#include "KestrovanLive/service/LivenessClient.h"

#include "KestrovanLive/platform/http/InvalidUrlError.h"
#include "KestrovanLive/platform/http/TransportError.h"
#include "KestrovanLive/service/CommonHeaders.h"
#include "KestrovanLive/service/ServiceError.h"
#include "ServiceTestSupport.h"

#include <limits>

namespace kestrovan::test {
namespace {

/// What a call ended with, as one comparable text:
/// "id:<consent id>", "object:<reply JSON>", "service:<code>:<description>", "parse",
/// "transport:<kind>", "invalid-url", "other".
template <class T>
std::string outcomeOf(VirtualLoop& loop, Task<T> call) {
    try {
        auto value = runOn(loop, std::move(call));
        // Consent yields a bare string and the other two calls a JSON value. The prefix keeps an
        // empty identifier, "id:", apart from an empty text.
        if constexpr (std::is_same_v<T, std::string>) {
            return "id:" + value;
        } else {
            return "object:" + toJson(value);
        }
    } catch (const ServiceError& e) {
        return "service:" + std::to_string(e.code()) + ":" + e.description();
    } catch (const ReplyParseError&) {
        return "parse";
    } catch (const TransportError& e) {
        return "transport:" + std::string(describe(e.kind()));
    } catch (const InvalidUrlError&) {
        return "invalid-url";
    } catch (...) {
        // An unexpected exception becomes a text as well, so a table reports the mismatch and goes
        // on with its next case.
        return "other";
    }
}

class LivenessClientTest : public ServiceTest {
protected:
    // An empty base selects the test service, so a test of a truly empty base has to reach it
    // another way. The 500 ms limit is far below the 3 s delay used for slow replies.
    LivenessClient client(std::string base = {}) const {
        LivenessClient::Options options;
        options.timeout = 500ms;
        return LivenessClient(base.empty() ? server.baseUrl() : base, options);
    }

    Task<std::string> consent(const LivenessClient& c, std::string subject = "subject-1") const {
        return c.grantConsent(std::move(subject), {"device_signals"}, "ios_host_app");
    }

    Task<Value> request(const LivenessClient& c, std::string consentId,
                        std::optional<Value> context = std::nullopt) const {
        return c.openRequest("subject-1", std::move(consentId), std::move(context), "face_liveness");
    }

    // This helper takes extra before pad, while the client's verify takes pad before extra. Both
    // have the same type, so a swap would compile unnoticed.
    Task<Value> verify(const LivenessClient& c, std::string requestId, std::optional<Value> extra = std::nullopt,
                       std::optional<Value> pad = std::nullopt) const {
        return c.verify(std::move(requestId), "session-1", "nonce-1",
                        {FrameProof("c2VsZmll", std::nullopt), FrameProof("Ymxpbms=", "blink")}, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(pad),
                        std::move(extra));
    }

    /// Consent and request on the server; the request identifier.
    std::string openedRequest(const LivenessClient& c) {
        // The consent has to be granted first, as its identifier goes into the request. If the
        // reply has no request_id the result is an empty string.
        const std::string consentId = runOn(loop, consent(c));
        return runOn(loop, request(c, consentId)).value("request_id", "");
    }

    static Fault oversized(std::size_t bytes) {
        Fault fault = kindFault(Fault::Kind::oversizedBody);
        fault.oversizedBytes = bytes;
        return fault;
    }

    /// The keys of a received JSON body in the order they were sent.
    static std::vector<std::string> keysInOrder(const devserver::ReceivedRequest& r) {
        // Works from the raw body and relies on the parser keeping members in their order. A body
        // that is not an object gives an empty list, so a comparison fails instead of throwing.
        std::vector<std::string> keys;
        const auto body = parseJson(r.body);
        if (!body || !body->is_object()) return keys;
        for (const auto& item : body->items()) keys.push_back(item.key());
        return keys;
    }
};

TEST_F(LivenessClientTest, TheThreeCallsAgainstTheService) {
    const LivenessClient c = client();
    const std::string consentId = runOn(loop, consent(c));
    EXPECT_TRUE(consentId.starts_with("cns_")) << consentId;
    // The nested braces build an object within an object: {"device":{"platform":"linux"}}.
    const Value opened = runOn(loop, request(c, consentId, Value{{"device", {{"platform", "linux"}}}}));
    const std::string requestId = opened.value("request_id", "");
    EXPECT_TRUE(requestId.starts_with("req_")) << toJson(opened);
    const Value verdict = runOn(loop, verify(c, requestId));
    // The verdict names the request it belongs to, which closes the chain from consent to verify.
    EXPECT_EQ(verdict.value("request_id", ""), requestId);
    EXPECT_TRUE(verdict.contains("outcome")) << toJson(verdict);
}

TEST_F(LivenessClientTest, EveryCallReadsEveryKindOfReplyTheSameWay) {
    struct Case {
        std::string name;
        Fault fault;
        std::string consentOutcome;  // "" : the same as the others'
        std::string otherOutcome;    // "<path>" stands for the call's path
    };
    const std::string long400(400, 'x');
    // The error text is cut after 300 bytes, which here would keep the first byte of é without its
    // second.
    const std::string cutCharacter = std::string(299, 'a') + "\xC3\xA9 and more";  // é spans bytes 300 and 301
    // Success covers 201 as well as 200. JSON that is not an object reads as an empty object,
    // hence an empty consent identifier, while an empty body, broken JSON and 200 nested lists are
    // parse failures. A redirect is reported, not followed. An error text is cut to 300 bytes, so
    // 400 x become 300; if the cut splits a character, the text is dropped whole and nothing
    // follows the colon.
    const std::vector<Case> cases = {
        {"201 object", statusFault(201, R"({"consent_id":"c-201","request_id":"r-201"})"), "id:c-201",
         R"(object:{"consent_id":"c-201","request_id":"r-201"})"},
        {"consent id a number", statusFault(200, R"({"consent_id":7})"), "id:", R"(object:{"consent_id":7})"},
        {"200 array", kindFault(Fault::Kind::nonObjectBody), "id:", "object:{}"},
        {"200 number", statusFault(200, "42"), "id:", "object:{}"},
        {"204 empty", statusFault(204, ""), "", "parse"},
        {"200 not JSON", kindFault(Fault::Kind::malformedBody), "", "parse"},
        {"200 nested too deep", statusFault(200, std::string(200, '[') + std::string(200, ']')), "", "parse"},
        {"400 empty", statusFault(400, ""), "", "service:400:<path> -> 400: "},
        {"500 text", statusFault(500, "service down"), "", "service:500:<path> -> 500: service down"},
        {"404 long", statusFault(404, long400), "", "service:404:<path> -> 404: " + std::string(300, 'x')},
        {"503 cut inside a character", statusFault(503, cutCharacter), "", "service:503:<path> -> 503: "},
        {"302 redirect", statusFault(302, "moved"), "", "service:302:<path> -> 302: moved"},
        {"dropped", kindFault(Fault::Kind::drop), "", "transport:connection lost"},
        {"slow", delayFault(3s), "", "transport:timed out"},
        {"over the bound", oversized(2 << 20), "", "transport:reply too large"},
    };
    LivenessClient::Options options;
    options.timeout = 500ms;
    // The bound is 1 MiB and the oversized reply 2 MiB, so that case crosses it without a huge
    // transfer.
    HttpSessionOptions small;
    small.maxReplyBytes = 1 << 20;
    options.session = HttpSession(small);
    const LivenessClient c(server.baseUrl(), options);
    for (const auto& k : cases) {
        for (const auto& [endpoint, path] : {std::pair(Endpoint::consent, "/v1/consent"),
                                             std::pair(Endpoint::request, "/v1/request"),
                                             std::pair(Endpoint::verify, "/v1/verify")}) {
            server.setFault(endpoint, k.fault);
            // Recorded requests pile up over the cases, so the check below compares with the count
            // before the call. A silent retry would raise it by more than one.
            const std::size_t before = received(endpoint).size();
            // An empty consentOutcome means that consent ends like the other calls. A consent that
            // yields an empty identifier is written "id:" and is thus not mistaken for it.
            std::string expected = endpoint == Endpoint::consent && !k.consentOutcome.empty() ? k.consentOutcome
                                                                                               : k.otherOutcome;
            // The 6 is the length of "<path>".
            if (const auto at = expected.find("<path>"); at != std::string::npos) expected.replace(at, 6, path);
            std::string got = endpoint == Endpoint::consent   ? outcomeOf(loop, consent(c))
                              : endpoint == Endpoint::request ? outcomeOf(loop, request(c, "cns_x"))
                                                              : outcomeOf(loop, verify(c, "req_x"));
            EXPECT_EQ(got, expected) << k.name << " " << path;
            EXPECT_EQ(received(endpoint).size(), before + 1) << k.name << " " << path;  // sent once, also when dropped
            // A fault left in place would also answer later requests to this endpoint.
            server.clearFault(endpoint);
        }
    }
}

TEST_F(LivenessClientTest, ASlowServiceIsWaitedForInLoopTimeUpToTheCallsLimit) {
    struct Case {
        std::chrono::milliseconds delay;
        std::string expected;  // "replied", or the transport failure
        std::chrono::milliseconds endsAt;
    };
    // The last reply within the limit comes 1 ms before it. A delay of 35 s ends at 30 s, when the
    // call gives up, and not when the reply would come.
    const std::vector<Case> cases = {
        {5s, "replied", 5s},
        {29'999ms, "replied", 29'999ms},
        {35s, "transport:timed out", 30s},
    };
    const LivenessClient c(server.baseUrl());  // the calls' own limit: 30 s
    for (const Case& k : cases) {
        for (const Endpoint endpoint : {Endpoint::consent, Endpoint::request, Endpoint::verify}) {
            server.setFault(endpoint, delayFault(k.delay));
            // The loop's clock runs on from case to case, so the duration is a difference.
            const Duration start = loop.elapsed();
            const std::string got = endpoint == Endpoint::consent   ? outcomeOf(loop, consent(c))
                                    : endpoint == Endpoint::request ? outcomeOf(loop, request(c, "cns_x"))
                                                                    : outcomeOf(loop, verify(c, "req_x"));
            // Anything but a transport failure counts as a reply. The made-up identifiers cns_x
            // and req_x may well be refused by the service, and a refusal is a reply too.
            EXPECT_EQ(got.starts_with("transport:") ? got : "replied", k.expected)
                << k.delay.count() << " ms, " << endpointPath(endpoint);
            // Exact equality works because the time is the loop's own and does not depend on how
            // fast the machine is.
            EXPECT_EQ(loop.elapsed() - start, k.endsAt) << k.delay.count() << " ms, " << endpointPath(endpoint);
            server.clearFault(endpoint);
        }
    }
}

TEST_F(LivenessClientTest, BaseUrlsThatCannotBeReached) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort());
    struct Case {
        std::string base;
        std::string expected;
    };
    // The first base is well formed but no one listens on its port, so it fails on connecting. The
    // others fail as URLs: no scheme, nothing at all, a scheme other than HTTP, and a space in the
    // host.
    const std::vector<Case> cases = {
        {closed, "transport:cannot connect"},
        {"not a url", "invalid-url"},
        {"", "invalid-url"},
        {"ftp://127.0.0.1", "invalid-url"},
        {"http://exa mple.com", "invalid-url"},
    };
    for (const auto& k : cases) {
        // client("") would pick the test service. A lone "/" loses its one trailing slash in the
        // client and becomes the empty base this case is about.
        const LivenessClient c = client(k.base.empty() ? "/" : k.base);
        EXPECT_EQ(outcomeOf(loop, consent(c)), k.expected) << k.base;
        EXPECT_EQ(outcomeOf(loop, request(c, "cns_x")), k.expected) << k.base;
        EXPECT_EQ(outcomeOf(loop, verify(c, "req_x")), k.expected) << k.base;
    }
    EXPECT_TRUE(server.received().all().empty());
}

TEST_F(LivenessClientTest, OneTrailingSlashOfTheBaseUrlIsRemoved) {
    // One slash is taken off, not a run of them, and spaces stay: the third base ends in a space,
    // so there is no trailing slash to remove.
    EXPECT_EQ(LivenessClient("http://h/").base(), "http://h");
    EXPECT_EQ(LivenessClient("http://h//").base(), "http://h/");
    EXPECT_EQ(LivenessClient(" http://h ").base(), " http://h ");

    // The client is a temporary that lives until the end of this statement, so the task has to
    // finish within it, as it does in runOn.
    runOn(loop, consent(client(server.baseUrl() + "/")));
    ASSERT_EQ(received(Endpoint::consent).size(), 1u);
    EXPECT_EQ(received(Endpoint::consent)[0].path, "/v1/consent");

    // Of two slashes one remains, which makes the path "//v1/consent", unknown to the service. The
    // 12 characters compared are "service:404:".
    EXPECT_EQ(outcomeOf(loop, consent(client(server.baseUrl() + "//"))).substr(0, 12), "service:404:");
    const auto all = server.received().all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].path, "//v1/consent");
}

TEST_F(LivenessClientTest, CommonHeadersWithAndWithoutABundleIdentifier) {
    struct Case {
        std::string identifier;
        std::optional<std::string> sent;
    };
    // An empty identifier sends no application header. One with a line break would end its header
    // line early and begin another, so it is left out whole, not shortened.
    const std::vector<Case> cases = {
        {"com.example.host", "com.example.host"},
        {"", std::nullopt},
        {"bad\r\nX-Injected: 1", std::nullopt},
    };
    for (const auto& k : cases) {
        // Empties the record so that index 0 below is this case's request.
        server.clearReceived();
        // Has to exist before the call, since the header reflects the identifier in force at that
        // time.
        const ScopedMainBundle bundle(k.identifier);
        runOn(loop, consent(client()));
        const auto arrived = received(Endpoint::consent);
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0].header(versionHeader), "ios-2.0.0-beta.69");
        EXPECT_EQ(arrived[0].header(applicationHeader), k.sent) << k.identifier;
        EXPECT_EQ(arrived[0].header("Content-Type"), "application/json");
        EXPECT_FALSE(arrived[0].header("X-Injected"));
    }
}

TEST_F(LivenessClientTest, ConsentAndRequestBodies) {
    const LivenessClient c = client();
    const std::string consentId = runOn(loop, c.grantConsent("subject-9", {"device_signals", "precise_location"},
                                                             "ios_sdk_notice"));
    runOn(loop, c.openRequest("subject-9", consentId, std::nullopt, "face_liveness"));
    // Run through outcomeOf because the service may refuse an empty consent identifier; the body
    // is recorded either way.
    outcomeOf(loop, c.openRequest("subject-9", "", Value{{"timing", Value::object()}}, "face_liveness"));

    const auto consents = received(Endpoint::consent);
    ASSERT_EQ(consents.size(), 1u);
    // The whole object is compared, so an additional member would fail the test. "accepted" is not
    // an argument of the call but is filled in by the client.
    EXPECT_EQ(*consents[0].json, (Value{{"subject_id", "subject-9"},
                                        {"accepted", true},
                                        {"signal_scopes", {"device_signals", "precise_location"}},
                                        {"channel", "ios_sdk_notice"}}));
    const auto requests = received(Endpoint::request);
    ASSERT_EQ(requests.size(), 2u);
    // Without a context the device_context member is absent, not null. "reason" is another value
    // the client supplies.
    EXPECT_EQ(*requests[0].json, (Value{{"subject_id", "subject-9"},
                                        {"consent_id", consentId},
                                        {"reason", "issuance"},
                                        {"method", "face_liveness"}}));
    // An empty identifier is sent as it is and not left out.
    EXPECT_EQ(requests[1].json->at("consent_id"), "");
    EXPECT_EQ(requests[1].json->at("device_context"), (Value{{"timing", Value::object()}}));
}

TEST_F(LivenessClientTest, VerifyBodyInItsOrderWithExtraMergedLast) {
    const LivenessClient c = client();
    const std::string requestId = openedRequest(c);
    // The extra object repeats two members, pad and nonce, and adds a new one, face_engine, to
    // show both effects of merging.
    outcomeOf(loop, c.verify(requestId, "session-1", "nonce-1",
                             {FrameProof("AAAA", std::nullopt), FrameProof("BBBB", "smile")},
                             std::vector<std::string>{"blink", "smile"}, std::string("key.b64"), 48.85, 2.35, 12.5,
                             Value{{"colors", 3}}, Value{{"screen_score", 0.1}},
                             Value{{"pad", {{"replaced", true}}}, {"nonce", "from-extra"}, {"face_engine", "vision"}}));
    outcomeOf(loop, c.verify("req_missing", "session-2", "nonce-2", {}, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));

    const auto verifies = received(Endpoint::verify);
    ASSERT_EQ(verifies.size(), 2u);
    // A member replaced by extra keeps its place, so nonce stays third and pad eleventh, while the
    // new face_engine goes to the end.
    EXPECT_EQ(keysInOrder(verifies[0]),
              (std::vector<std::string>{"request_id", "session_id", "nonce", "frames", "client_actions",
                                        "attestation_token", "gps_lat", "gps_lon", "gps_accuracy_m", "illumination",
                                        "pad", "face_engine"}));
    const Value& full = *verifies[0].json;
    EXPECT_EQ(full["nonce"], "from-extra");
    // The replacement is whole: screen_score from the pad argument is gone, not merged with the
    // new member.
    EXPECT_EQ(full["pad"], (Value{{"replaced", true}}));
    // A frame without an action carries an explicit null, unlike the optional members of the body,
    // which are left out when not given.
    EXPECT_EQ(full["frames"], *parseJson(R"([{"image_b64":"AAAA","proves_action":null},)"
                                         R"({"image_b64":"BBBB","proves_action":"smile"}])"));
    EXPECT_EQ(full["client_actions"], (Value{"blink", "smile"}));
    EXPECT_DOUBLE_EQ(full["gps_accuracy_m"].get<double>(), 12.5);
    // With no optional argument four members remain. The empty frame list is still sent, as [].
    EXPECT_EQ(keysInOrder(verifies[1]), (std::vector<std::string>{"request_id", "session_id", "nonce", "frames"}));
    EXPECT_EQ(verifies[1].json->at("frames"), Value::array());
}

TEST_F(LivenessClientTest, ABodyJsonCannotHoldIsNotSent) {
    const LivenessClient c = client();
    auto withLatitude = [&](double latitude) {
        return c.verify("req_x", "s", "n", {}, std::nullopt, std::nullopt, latitude, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt);
    };
    // JSON has no number for NaN or infinity. The call fails with an error of its own instead of
    // sending a changed value.
    EXPECT_TRUE(failureOf<BodyEncodingError>(loop, withLatitude(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(failureOf<BodyEncodingError>(loop, withLatitude(std::numeric_limits<double>::infinity())));
    // A value deep inside the context is found too, here at deep.x.
    EXPECT_TRUE(failureOf<BodyEncodingError>(
        loop, c.openRequest("s", "c", Value{{"deep", {{"x", -std::numeric_limits<double>::infinity()}}}}, "m")));
    // An extra that is not an object is refused by the call itself, without running a task on the
    // loop, unlike the encoding errors above.
    EXPECT_THROW((void)c.verify("req_x", "s", "n", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, Value::array()),
                 std::invalid_argument);
    EXPECT_TRUE(server.received().all().empty());
}

}  // namespace
}  // namespace kestrovan::test
