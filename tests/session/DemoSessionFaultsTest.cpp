// The session demo's session (examples/SimulatedSession.h, run in virtual time as the demo
// runs it) against the in-process reference service with each fault the service can inject
// on each endpoint: every one ends with exactly one result.

#include "../../examples/SimulatedSession.h"

#include "KestrovanLive/platform/http/HttpSession.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/shared/DictionaryBridge.h"
#include "KestrovanLive/shared/Localization.h"
#include "tools/devserver/lib/DevServer.h"
#include "tools/devserver/lib/Fault.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;
using devserver::Endpoint;

struct FaultCase {
    std::string spec;  // ENDPOINT=SPEC, as `kv_session_demo --fault` takes it
    /// The error code of the one result; "" for a verdict; none: any.
    std::optional<std::string> errorCode;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.spec; }

/// Every served endpoint with every kind of fault. The three calls of the session turn their
/// failures into error results; the other requests fall back and the session goes on.
std::vector<FaultCase> faultCases() {
    struct Kind {
        const char* spec;
        std::optional<std::string> ofACall;  // the error code when a call of the session has it
    };
    const Kind kinds[] = {
        {"status:400", "unknown_error"},
        {"status:500", "unknown_error"},
        {"status:503", "unknown_error"},
        {"drop", "network_error"},
        {"drop-reply", "network_error"},
        {"malformed", "unknown_error"},
        {"non-object", std::nullopt},  // what an answer without its fields leads to is the flow's business
        {"oversized", "network_error"},
        {"delay:5000", ""},
        {"delay:35000", "network_error"},  // beyond the calls' 30 s
    };
    std::vector<FaultCase> cases;
    for (const Endpoint endpoint : devserver::servedEndpoints) {
        const bool call = endpoint == Endpoint::consent || endpoint == Endpoint::request || endpoint == Endpoint::verify;
        for (const Kind& kind : kinds) {
            cases.push_back({std::string(devserver::endpointName(endpoint)) + "=" + kind.spec,
                             call ? kind.ofACall : std::optional<std::string>("")});
        }
    }
    return cases;
}

class DemoSessionFaultsTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DemoSessionFaultsTest, EndsWithExactlyOneResult) {
    VirtualLoop loop;
    devserver::DevServerOptions serverOptions;
    serverOptions.delaySleeper = loop.offLoopSleeper();
    devserver::DevServer server(serverOptions);
    const auto [endpoint, fault] = devserver::parseEndpointFault(GetParam().spec);
    server.setFault(endpoint, fault);
    server.start();

    // The demo's default configuration: the host dictionary names only the service and subject.
    Value dict = Value::object();
    dict["baseUrl"] = server.baseUrl();
    dict["subjectId"] = "demo-subject-1";
    KestrovanConfig config = DictionaryBridge::config(dict);
    configureLocalization(config);

    std::vector<KestrovanResult> results;
    {
        demo::SimulatedSession::Options options;
        options.clipClock = [&loop] { return std::chrono::duration<double>(loop.elapsed()).count(); };
        demo::SimulatedSession session(loop, std::move(config), options);
        session.begin();
        EXPECT_TRUE(loop.runUntil([&] { return !session.results().empty(); }, 120s, 300s));
        EXPECT_LT(loop.elapsed(), 90s);  // not the watchdog
        EXPECT_TRUE(loop.advance(1s, 300s));
        EXPECT_TRUE(session.controller().flowTask().done());  // nothing left that could deliver
        session.end();
        results = session.results();
    }
    ASSERT_EQ(results.size(), 1u);
    if (const auto& code = GetParam().errorCode) {
        EXPECT_EQ(results[0].errorCode().value_or(""), *code) << "outcome " << results[0].outcome();
    }
    EXPECT_NE(results[0].errorCode(), "timeout");

    loop.runUntil([&loop] { return loop.parkedThreads() == 0 && loop.externalWork() == 0; }, 120s, 300s);
    HttpSession::closeIdleConnections();
}

std::string caseName(const ::testing::TestParamInfo<FaultCase>& info) {
    std::string name;
    for (const char c : info.param.spec) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryEndpointAndFault, DemoSessionFaultsTest, ::testing::ValuesIn(faultCases()), caseName);

}  // namespace
}  // namespace kestrovan
