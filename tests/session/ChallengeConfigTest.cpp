/*
 * Follows a challenge configuration from the reply's text, through the cache, to the result of a
 * fetch. The cache reads its time from a variable that the tests set by hand, so entries age
 * without waiting. A fetch uses a fresh entry if there is one, otherwise asks the server, and
 * falls back to an expired entry when the reply is unusable or the transfer fails. With no entry
 * to fall back on, it gives nothing. The fetch tests use a canned server on loopback and build on
 * the same cache fixture.
 */
#include "KestrovanLive/session/ChallengeConfigCache.h"
#include "KestrovanLive/session/ChallengeConfigFetch.h"
#include "KestrovanLive/session/ResolvedChallenge.h"

#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "tests/session/CannedHttpServer.h"
#include "tests/session/TestConfig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

using testing::CannedHttpServer;
using Actions = std::vector<std::string>;

// Milliseconds in an unsigned type; the value is large enough that going back two hours from it
// cannot wrap below zero.
constexpr std::uint64_t t0 = 1'700'000'000'000;
constexpr std::uint64_t minuteMs = 60'000;

// Optional fields and the action list are treated differently. A count or flag of the wrong type
// is replaced by its default, so "illumination":0 gives true, not false. The actions must be a
// non-empty list of texts, and one wrong entry makes the whole reply unusable.
TEST(ParseChallengeConfig, Replies) {
    struct Case {
        const char* what;
        const char* body;
        // The values are actions, count, illumination and randomize, in that order. No value means
        // that the reply is refused as a whole.
        std::optional<ResolvedChallenge> expected;
    };
    // Defaults from the configuration: actionCount 3, activeIllumination true.
    const Case cases[] = {
        {"actions only", R"({"actions":["blink","smile"]})", ResolvedChallenge{{"blink", "smile"}, 3, true, true}},
        {"every field", R"({"actions":["turn_left"],"count":2,"illumination":false,"randomize":false,"x":1})",
         ResolvedChallenge{{"turn_left"}, 2, false, false}},
        {"unknown actions kept", R"({"actions":["wave","blink"]})", ResolvedChallenge{{"wave", "blink"}, 3, true, true}},
        {"count 2.5 is not an integer", R"({"actions":["blink"],"count":2.5})", ResolvedChallenge{{"blink"}, 3, true, true}},
        {"count as text", R"({"actions":["blink"],"count":"2"})", ResolvedChallenge{{"blink"}, 3, true, true}},
        {"count as Boolean", R"({"actions":["blink"],"count":true})", ResolvedChallenge{{"blink"}, 3, true, true}},
        {"count 0 kept", R"({"actions":["blink"],"count":0})", ResolvedChallenge{{"blink"}, 0, true, true}},
        {"negative count kept", R"({"actions":["blink"],"count":-4})", ResolvedChallenge{{"blink"}, -4, true, true}},
        {"count beyond 64 bits", R"({"actions":["blink"],"count":18446744073709551615})",
         ResolvedChallenge{{"blink"}, 3, true, true}},
        {"flags as numbers", R"({"actions":["blink"],"illumination":0,"randomize":0})",
         ResolvedChallenge{{"blink"}, 3, true, true}},
        {"flags null", R"({"actions":["blink"],"illumination":null,"randomize":null})",
         ResolvedChallenge{{"blink"}, 3, true, true}},
        {"empty actions", R"({"actions":[],"count":2})", std::nullopt},
        {"no actions", R"({"count":2})", std::nullopt},
        {"actions not a list", R"({"actions":"blink"})", std::nullopt},
        {"an action that is not a text", R"({"actions":["blink",3]})", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"list at the top", R"([{"actions":["blink"]}])", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
        {"empty body", "", std::nullopt},
    };
    // The 3 and true are the caller's defaults for count and illumination; randomize has no such
    // argument and falls back to true.
    for (const auto& c : cases) EXPECT_EQ(parseChallengeConfig(c.body, 3, true), c.expected) << c.what;
}

// The lower limit of 1 applies to the caller's default. A count sent by the service is kept even
// when it is 0 or negative, as the cases above show.
TEST(ParseChallengeConfig, DefaultCountIsAtLeastOne) {
    EXPECT_EQ(parseChallengeConfig(R"({"actions":["blink"]})", 0, false)->count, 1);
    EXPECT_EQ(parseChallengeConfig(R"({"actions":["blink"]})", -7, false)->count, 1);
    EXPECT_FALSE(parseChallengeConfig(R"({"actions":["blink"]})", 5, false)->illumination);
}

class ClockedCache : public ::testing::Test {
protected:
    // Declared before the cache, whose clock function reads it at the time of the call. Assigning
    // to it is how a test moves time.
    std::uint64_t now = t0;
    ChallengeConfigCache cache{[this] { return now; }};
    const ResolvedChallenge blink{{"blink"}, 2, false, true};
    const ResolvedChallenge smile{{"smile"}, 1, true, false};
};

TEST_F(ClockedCache, FreshForThirtyMinutes) {
    EXPECT_FALSE(cache.fresh("k"));
    EXPECT_FALSE(cache.any("k"));
    cache.store("k", blink);
    // Exactly 30 minutes still counts as fresh; one millisecond more does not. An expired entry
    // stays in the cache, where any() still finds it.
    now = t0 + 30 * minuteMs;
    EXPECT_EQ(cache.fresh("k"), blink);
    now += 1;
    EXPECT_FALSE(cache.fresh("k"));
    EXPECT_EQ(cache.any("k"), blink);
    EXPECT_FALSE(cache.fresh("other"));
}

TEST_F(ClockedCache, StoringReplacesAndRestartsTheAge) {
    cache.store("k", blink);
    // At this point the first entry would be 120 minutes old, so a fresh result shows that the age
    // runs from the second store.
    now = t0 + 120 * minuteMs;
    cache.store("k", smile);
    EXPECT_EQ(cache.fresh("k"), smile);
}

TEST_F(ClockedCache, EntryFromAClockThatWentBackIsFresh) {
    cache.store("k", blink);
    // The entry now lies five minutes in the future. A plain unsigned subtraction would wrap to a
    // huge age and make it look expired.
    now = t0 - 5 * minuteMs;
    EXPECT_EQ(cache.fresh("k"), blink);
}

// The endpoint's path is appended to the base URL as it stands: a path such as /api is kept, and a
// trailing slash gives two slashes in a row.
TEST(ChallengeCacheKey, IsTheEndpointURL) {
    EXPECT_EQ(challengeConfigURL(testing::testConfig("https://svc.example/api")),
              "https://svc.example/api/v1/sdk/challenge-config");
    EXPECT_EQ(challengeConfigURL(testing::testConfig("https://svc.example/")),
              "https://svc.example//v1/sdk/challenge-config");
    EXPECT_NE(challengeCacheKey(testing::testConfig("https://a.example")),
              challengeCacheKey(testing::testConfig("https://b.example")));
}

class FetchChallengeConfig : public ClockedCache {
protected:
    // The configuration and the HTTP session are new for each call, so the cache is what carries
    // over from one fetch to the next. The action count of 4 differs from the counts in the
    // replies, which makes it visible when the default was used.
    std::optional<ResolvedChallenge> fetch(const std::string& baseURL) {
        KestrovanConfig config = testing::testConfig(baseURL);
        config.setActionCount(4);
        config.setActiveIllumination(true);
        // The canned server answers in real time: only a hang comes near the real-time limit.
        return runTask(loop, fetchChallengeConfig(config, cache, HttpSession(HttpSessionOptions::ephemeral())),
                       std::chrono::hours(1), std::chrono::minutes(2));
    }

    // Stores the entry with the clock set back 120 minutes, then sets it to t0, so the entry is
    // well past its 30 minutes. Any other time the test had set is lost.
    void storeStale(const std::string& baseURL, const ResolvedChallenge& config) {
        now = t0 - 120 * minuteMs;
        cache.store(challengeCacheKey(testing::testConfig(baseURL)), config);
        now = t0;
    }

    VirtualLoop loop;
};

TEST_F(FetchChallengeConfig, SuccessIsStoredAndSparesTheNextRequest) {
    CannedHttpServer server({{200, R"({"actions":["look_up","blink"],"count":2,"randomize":false})"}});
    const ResolvedChallenge expected{{"look_up", "blink"}, 2, true, false};
    EXPECT_EQ(fetch(server.baseURL()), expected);
    // 29 minutes stay inside the 30-minute limit, so the second fetch is answered from the cache
    // and the server records one request.
    now += 29 * minuteMs;
    EXPECT_EQ(fetch(server.baseURL()), expected);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind with position 0 looks at the start of the text alone, so this is a "starts with"
    // check.
    EXPECT_EQ(requests[0].rfind("GET /v1/sdk/challenge-config HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nX-Kestrovan-SDK: ios-2.0.0-beta.69\r\n"), std::string::npos) << requests[0];
    EXPECT_EQ(cache.any(challengeCacheKey(testing::testConfig(server.baseURL()))), expected);
}

TEST_F(FetchChallengeConfig, ExpiredEntryIsRefreshed) {
    CannedHttpServer server({{200, R"({"actions":["smile"]})"}});
    storeStale(server.baseURL(), blink);
    // The reply names just the actions: 4 and true come from the configuration built in fetch().
    EXPECT_EQ(fetch(server.baseURL()), (ResolvedChallenge{{"smile"}, 4, true, true}));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FetchChallengeConfig, TrailingSlashIsSentAsTwoSlashes) {
    CannedHttpServer server({{200, R"({"actions":["smile"]})"}});
    EXPECT_TRUE(fetch(server.baseURL() + "/"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET //v1/sdk/challenge-config HTTP/1.1\r\n", 0), 0u);
}

TEST_F(FetchChallengeConfig, UnusableRepliesFallBackToTheStaleEntry) {
    // The 500 and 201 replies carry a body that would be usable with status 200, so the status
    // alone must rule them out. The last three have the right status but no usable action list.
    const std::vector<CannedHttpServer::Reply> replies = {
        {304, ""},
        {500, R"({"actions":["smile"]})"},
        {201, R"({"actions":["smile"]})"},
        {204, ""},
        {200, R"({"actions":[]})"},
        {200, R"({"count":2})"},
        {200, "not json"},
    };
    for (const auto& reply : replies) {
        CannedHttpServer server({reply});
        // Nothing is cached for this URL yet, so there is nothing to fall back on. The same reply
        // after storeStale() gives the stored entry.
        EXPECT_FALSE(fetch(server.baseURL())) << reply.status << " " << reply.body;
        storeStale(server.baseURL(), blink);
        EXPECT_EQ(fetch(server.baseURL()), blink) << reply.status << " " << reply.body;
        // The stale entry keeps its age: the next fetch asks again.
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

TEST_F(FetchChallengeConfig, TransportFailuresFallBackToTheCache) {
    std::string closedURL;
    {
        // Lives just long enough to yield a port: after the block the server is gone and
        // connections to its URL fail.
        CannedHttpServer server({{200, "{}"}});
        closedURL = server.baseURL();
    }
    EXPECT_FALSE(fetch(closedURL));
    storeStale(closedURL, smile);
    EXPECT_EQ(fetch(closedURL), smile);

    // A base URL that cannot be used gives an empty result, just like a failed connection, and no
    // exception.
    EXPECT_FALSE(fetch("not a url"));
    EXPECT_FALSE(fetch("ftp://svc.example"));
}

}  // namespace
}  // namespace kestrovan
