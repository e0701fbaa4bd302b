/*
 * Checks which encryption key resolveEncKey settles on, with the answers of a test service and the
 * contents of a key store under the tests' control. With protection off there is no key; otherwise
 * a per-transaction session key is tried first if switched on, then the configured source. A
 * remote fetch that fails falls back to a fresh cache entry and then to the built-in key. The
 * built-in key and the cache entry format are tested first on their own. The fixture's helpers
 * then pair a configuration with a context, run the resolution to its end on the loop, and let a
 * test compare the record and the recorded requests.
 */
#include "KestrovanLive/service/KeyResolution.h"

#include "KestrovanLive/service/BuiltinKey.h"
#include "KestrovanLive/service/CommonHeaders.h"
#include "KestrovanLive/service/PublicKeyCache.h"
#include "CryptoTestKit.h"
#include "ServiceTestSupport.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace kestrovan::test {
namespace {

using Source = SecurityConfig::KeySource;

TEST(BuiltinKey, IsTheOperatorsRsa4096PublicKey) {
    const std::string_view text = builtinPublicKeyB64();
    // A 4096-bit RSA key with the usual exponent takes 550 bytes as DER, and base64 turns those
    // into 184 groups of 4 characters, which is 736.
    ASSERT_EQ(text.size(), 736u);
    const auto der = base64Decode(text);
    ASSERT_TRUE(der);
    const unsigned char* cursor = der->data();
    // d2i_PUBKEY moves the cursor past the bytes it parsed and returns null on malformed input, so
    // the cursor must be a copy of the start pointer.
    ossl::Pkey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der->size())));
    ASSERT_TRUE(key);
    // A cursor at the end of the buffer shows that no bytes trail the key.
    EXPECT_EQ(cursor, der->data() + der->size());
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 4096);

    const ResolvedEncKey& record = builtinEncKey();
    EXPECT_EQ(record.keyId, keyFingerprint(text));
    EXPECT_EQ(record.keyId.size(), 16u);
    EXPECT_EQ(record.spkiB64, text);
    EXPECT_EQ(record.keyExchange, "RSA-4096");
    EXPECT_TRUE(record.sessionId.empty());
}

// The encoder drops the session identifier, so the decoded record equals the original except for
// an empty last field.
TEST(PublicKeyCacheEntry, RoundTripsWithoutTheSessionIdentifier) {
    const ResolvedEncKey key{"kid", "c3BraQ==", "ECIES-P256", "session-must-not-be-kept"};
    // The fraction .25 is exact in binary, so the time survives the trip through text without
    // rounding.
    const Bytes entry = encodePublicKeyCache(key, 1700000000.25);
    const auto text = testkit::textOf(entry);
    // The exact text matters because an entry written in one run is read in a later one: a renamed
    // member would make stored entries unreadable.
    EXPECT_EQ(text, R"({"keyId":"kid","spki":"c3BraQ==","kx":"ECIES-P256","at":1700000000.25})");
    EXPECT_EQ(decodePublicKeyCache(entry, 30, 1700000000.25), (ResolvedEncKey{"kid", "c3BraQ==", "ECIES-P256", ""}));
}

// An entry is valid while its age does not exceed the limit, and the limit itself still counts:
// 1800 s passes a limit of 30 minutes, 1860 s does not.
TEST(PublicKeyCacheEntry, AgeAndShapeDecide) {
    const double now = 1'700'000'000;
    auto entry = [](std::string text) { return Bytes(text.begin(), text.end()); };
    // std::to_string writes six decimals, so 29 minutes before now becomes 1699998260.000000. The
    // integer form of the time needs its own row below.
    auto at = [&](double seconds) {
        return entry(R"({"keyId":"k","spki":"s","kx":"x","at":)" + std::to_string(seconds) + "}");
    };
    struct Case {
        std::string name;
        Bytes bytes;
        std::int64_t maxAgeMinutes;
        bool valid;
    };
    // A time in the future gives a negative age, which is below a limit of 0 or more. With a limit
    // of -1 even an age of 0 is too old. The huge limit would overflow a 64-bit integer if it were
    // multiplied by 60 to get seconds, yet it has to accept an entry from 1970. Wrong types,
    // missing members and unparsable text give no value.
    const std::vector<Case> cases = {
        {"29 minutes old, limit 30", at(now - 29 * 60), 30, true},
        {"exactly 30 minutes", at(now - 30 * 60), 30, true},
        {"31 minutes old", at(now - 31 * 60), 30, false},
        {"saved in the future", at(now + 86400), 30, true},
        {"limit 0, saved now", at(now), 0, true},
        {"negative limit", at(now), -1, false},
        {"huge limit", at(0), std::numeric_limits<std::int64_t>::max(), true},
        {"integer at", entry(R"({"keyId":"k","spki":"s","kx":"x","at":1700000000})"), 1, true},
        {"at as text", entry(R"({"keyId":"k","spki":"s","kx":"x","at":"1700000000"})"), 30, false},
        {"no at", entry(R"({"keyId":"k","spki":"s","kx":"x"})"), 30, false},
        {"kx missing", entry(R"({"keyId":"k","spki":"s","at":1700000000})"), 30, false},
        {"keyId a number", entry(R"({"keyId":1,"spki":"s","kx":"x","at":1700000000})"), 30, false},
        {"a list", entry(R"([1,2])"), 30, false},
        {"not JSON", entry("kestrovan"), 30, false},
        {"empty", entry(""), 30, false},
        {"deep", entry(std::string(100, '[') + std::string(100, ']')), 30, false},
    };
    for (const auto& c : cases) EXPECT_EQ(decodePublicKeyCache(c.bytes, c.maxAgeMinutes, now).has_value(), c.valid) << c.name;
}

class KeyResolutionTest : public ServiceTest {
protected:
    // Reads the store member at the time of the call, so a test that resets or replaces it must do
    // so before resolving. The 1 s limit is what the slow service test measures.
    KeyResolutionContext context() {
        KeyResolutionContext c;
        c.timeout = 1s;
        c.store = store;
        return c;
    }

    static KestrovanConfig configWith(const std::string& base, std::optional<SecurityConfig> security) {
        KestrovanConfig config = KestrovanConfig::defaults(base, "subject-1");
        config.setSecurity(std::move(security));
        return config;
    }

    // Starts from the defaults and sets three fields; a test that needs another field changed does
    // so on the returned copy.
    static SecurityConfig security(Source source, bool cache = false, bool sessionKeys = false) {
        SecurityConfig s = SecurityConfig::defaults();
        s.publicKeySource = source;
        s.cachePublicKey = cache;
        s.sessionKeys = sessionKeys;
        return s;
    }

    // An empty base stands for the test service's address. The call returns once the resolution
    // has finished on the loop.
    std::optional<ResolvedEncKey> resolve(const SecurityConfig& s, std::string base = {}) {
        return runOn(loop, resolveEncKey(configWith(base.empty() ? server.baseUrl() : base, s), context()));
    }

    // What a successful remote fetch must return. The session identifier is empty because this key
    // belongs to no transaction.
    ResolvedEncKey publishedKey() const {
        const auto key = server.service().publishedKey();
        return ResolvedEncKey{key->keyId(), key->spkiB64(), key->keyExchange(), ""};
    }

    /// The store of `context()`; null: the standard store.
    std::shared_ptr<MemoryKeyValueStore> store = std::make_shared<MemoryKeyValueStore>();
};

TEST_F(KeyResolutionTest, NoProtectionNoKeyAndNoRequest) {
    EXPECT_FALSE(runOn(loop, resolveEncKey(configWith(server.baseUrl(), std::nullopt), context())));
    // Remote source, cache and session keys are all on here, so the missing key can come from
    // responseEncryption alone.
    SecurityConfig off = security(Source::remote, true, true);
    off.responseEncryption = false;
    EXPECT_FALSE(resolve(off));
    EXPECT_TRUE(server.received().all().empty());
}

TEST_F(KeyResolutionTest, APerTransactionKeyComesFirst) {
    // With the embedded source, a skipped or failed session step would show up as the built-in
    // key.
    const auto key = resolve(security(Source::embedded, true, true));
    ASSERT_TRUE(key);
    EXPECT_FALSE(key->sessionId.empty());
    EXPECT_EQ(key->keyExchange, "ECIES-P256");
    // The service looks the key up by the returned identifier, which proves that identifier and
    // key belong together.
    EXPECT_EQ(server.service().keys().sessionKey(key->sessionId)->spkiB64(), key->spkiB64);
    EXPECT_EQ(received(Endpoint::publicKey).size(), 0u);

    const auto sent = received(Endpoint::session).at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header(versionHeader), "ios-2.0.0-beta.69");
    // The transaction identifier has the form of a random UUID: 32 hex digits and 4 dashes, with
    // the first dash at index 8 and the version digit 4 at index 14.
    const std::string transaction = sent.json->at("transaction_id");
    EXPECT_EQ(transaction.size(), 36u);
    EXPECT_EQ(transaction[8], '-');
    EXPECT_EQ(transaction[14], '4');
    EXPECT_EQ(sent.json->size(), 1u);
    EXPECT_FALSE(store->data(std::string(publicKeyCacheKey)));  // session keys are never cached
}

TEST_F(KeyResolutionTest, AnIncompleteSessionReplyLeavesItToTheKeySource) {
    // This reply has a key but no session identifier, so it is discarded as a whole instead of
    // being used without one.
    server.setFault(Endpoint::session,
                    statusFault(200, R"({"keyId":"k","publicKey":")" + testkit::p256().spkiB64 + R"("})"));
    EXPECT_EQ(resolve(security(Source::embedded, false, true)), builtinEncKey());
    server.setFault(Endpoint::session, statusFault(500, "down"));
    EXPECT_EQ(resolve(security(Source::remote, false, true)), publishedKey());
}

TEST_F(KeyResolutionTest, ThePublishedKeyIsFetchedWithTheCommonHeadersAndSaved) {
    // The identifier has to be in place before the request is built, as the application header is
    // taken from it.
    const ScopedMainBundle bundle("com.example.host");
    EXPECT_EQ(resolve(security(Source::remote, true)), publishedKey());
    const auto sent = received(Endpoint::publicKey).at(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.header(versionHeader), "ios-2.0.0-beta.69");
    EXPECT_EQ(sent.header(applicationHeader), "com.example.host");
    EXPECT_TRUE(sent.body.empty());
    const auto saved = store->data(std::string(publicKeyCacheKey));
    ASSERT_TRUE(saved);
    // A limit of one minute shows that the entry carries the current time.
    EXPECT_EQ(decodePublicKeyCache(*saved, 1, secondsSince1970()), publishedKey());
}

TEST_F(KeyResolutionTest, AKeyUrlOfTheHostIsUsedWholeWithoutHeaders) {
    const ScopedMainBundle bundle("com.example.host");
    SecurityConfig s = security(Source::remote);
    s.publicKeyUrl = server.baseUrl() + "/v1/sdk/public-key?tenant=7";
    // The .invalid domain is reserved and does not resolve, so getting the published key proves
    // that the base URL was not used.
    EXPECT_EQ(resolve(s, "http://unused.invalid"), publishedKey());
    const auto sent = received(Endpoint::publicKey).at(0);
    EXPECT_FALSE(sent.header(versionHeader));
    EXPECT_FALSE(sent.header(applicationHeader));

    s.publicKeyUrl = "";  // not a URL: no request, the built-in key
    server.clearReceived();
    EXPECT_EQ(resolve(s), builtinEncKey());
    EXPECT_TRUE(server.received().all().empty());
}

TEST_F(KeyResolutionTest, TheStatedKeyExchangeOrTheDerivedOne) {
    const std::string p256 = testkit::p256().spkiB64;
    const std::string rsa = testkit::rsa2048().spkiB64;
    struct Case {
        std::string body;
        std::string keyExchange;
    };
    // A stated text is kept as it is, lower case included. If it is absent, not a text, or the
    // algorithm is not an object, the exchange follows from the key: P-256 gives ECIES-P256, while
    // the 2048-bit RSA key and even undecodable text give RSA-4096.
    const std::vector<Case> cases = {
        {R"({"keyId":"a","publicKey":")" + p256 + R"("})", "ECIES-P256"},
        {R"({"keyId":"a","publicKey":")" + rsa + R"("})", "RSA-4096"},
        {R"({"keyId":"a","publicKey":")" + p256 + R"(","algorithm":{"keyExchange":"ecies-p256"}})", "ecies-p256"},
        {R"({"keyId":"a","publicKey":")" + p256 + R"(","algorithm":{"keyExchange":7}})", "ECIES-P256"},
        {R"({"keyId":"a","publicKey":")" + rsa + R"(","algorithm":"RSA"})", "RSA-4096"},
        {R"({"keyId":"a","publicKey":"not base64!"})", "RSA-4096"},
    };
    for (const auto& c : cases) {
        server.setFault(Endpoint::publicKey, statusFault(200, c.body));
        const auto key = resolve(security(Source::remote));
        ASSERT_TRUE(key) << c.body;
        EXPECT_EQ(key->keyExchange, c.keyExchange) << c.body;
        EXPECT_EQ(key->keyId, "a");
        EXPECT_TRUE(key->sessionId.empty());
    }
}

// Each case runs through the standard store of one host application on disk: the entry is
// saved as "com.example.a" and the key resolved as that application, or as another one.
TEST_F(KeyResolutionTest, AFailedFetchFallsBackToAFreshCacheThenTheBuiltinKey) {
    // Differs from the built-in key, so the result tells which fallback answered.
    const ResolvedEncKey cached{"cached-id", testkit::p256().spkiB64, "ECIES-P256", ""};
    struct Case {
        std::string name;
        std::optional<double> ageSeconds;  // none: no entry
        bool cacheOn;
        std::optional<Bytes> rawEntry;
        bool expectCached;
        bool otherApplication = false;  // resolved by another host application than the saver
    };
    const std::vector<Case> cases = {
        {"29 minutes old", 29 * 60, true, std::nullopt, true},
        {"31 minutes old", 31 * 60, true, std::nullopt, false},
        {"saved in the future", -3600, true, std::nullopt, true},
        {"no entry", std::nullopt, true, std::nullopt, false},
        {"cache off, fresh entry", 60, false, std::nullopt, false},
        {"corrupt entry", std::nullopt, true, Bytes{'{', 'x'}, false},
        {"fresh entry of another application", 60, true, std::nullopt, false, true},
    };
    // The value is copied because a later setenv may invalidate the pointer from getenv. The
    // variable belongs to the whole process and is put back at the end.
    const std::optional<std::string> oldConfigHome =
        std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME")) : std::nullopt;
    store.reset();  // the standard store
    for (const Fault& failure : {statusFault(500, "down"), statusFault(201, "{}"), kindFault(Fault::Kind::drop),
                                 kindFault(Fault::Kind::nonObjectBody)}) {
        server.setFault(Endpoint::publicKey, failure);
        for (const auto& c : cases) {
            // A new folder per case keeps entries from leaking into the next one. Declared first,
            // it is destroyed last, after the store that writes into it.
            const TempFolder configHome;
            ::setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1);
            std::shared_ptr<KeyValueStore> saver;
            {
                // The store stays tied to the application it was obtained for: it writes after
                // this scope has ended, and the resolution as the same application still finds the
                // entry.
                const ScopedMainBundle application("com.example.a");
                saver = KeyValueStore::standard();
            }
            if (c.ageSeconds) {
                saver->setData(std::string(publicKeyCacheKey),
                               encodePublicKeyCache(cached, secondsSince1970() - *c.ageSeconds));
            }
            if (c.rawEntry) saver->setData(std::string(publicKeyCacheKey), *c.rawEntry);
            const ScopedMainBundle application(c.otherApplication ? "com.example.b" : "com.example.a");
            EXPECT_EQ(resolve(security(Source::remote, c.cacheOn)), c.expectCached ? cached : builtinEncKey()) << c.name;
            // Applies to the stale entry and to the one of another application: both are passed
            // over, not deleted.
            if (c.ageSeconds && c.cacheOn && !c.expectCached) {
                EXPECT_TRUE(saver->data(std::string(publicKeyCacheKey))) << "the entry stays: " << c.name;
            }
        }
    }
    if (oldConfigHome) {
        ::setenv("XDG_CONFIG_HOME", oldConfigHome->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

TEST_F(KeyResolutionTest, ASlowServiceCountsAsNoKey) {
    server.setFault(Endpoint::publicKey, delayFault(3s));  // in the loop's time, as the 1 s limit
    EXPECT_EQ(resolve(security(Source::remote)), builtinEncKey());
    EXPECT_EQ(loop.elapsed(), 1s);  // the request's limit ended the wait, not the service's reply
    EXPECT_EQ(keyRequestTimeout, std::chrono::seconds(8));
}

TEST_F(KeyResolutionTest, TheEmbeddedAndTheHostsKey) {
    EXPECT_EQ(resolve(security(Source::embedded)), builtinEncKey());
    SecurityConfig s = security(Source::integrator);
    // Without a key from the host, or with an empty one, this source gives the built-in key.
    EXPECT_EQ(resolve(s), builtinEncKey());
    s.integratorPublicKeyB64 = "";
    EXPECT_EQ(resolve(s), builtinEncKey());
    s.integratorPublicKeyB64 = testkit::p256().spkiB64;
    EXPECT_EQ(resolve(s), (ResolvedEncKey{keyFingerprint(testkit::p256().spkiB64), testkit::p256().spkiB64,
                                          "ECIES-P256", ""}));
    // The leading space makes decoding fail, which leaves the identifier empty and the exchange at
    // RSA-4096 while the text is passed on unchanged.
    s.integratorPublicKeyB64 = " " + testkit::p256().spkiB64;  // used as given: not base64
    EXPECT_EQ(resolve(s), (ResolvedEncKey{"", " " + testkit::p256().spkiB64, "RSA-4096", ""}));
    EXPECT_TRUE(server.received().all().empty());
}

TEST_F(KeyResolutionTest, KeyPathsAreAppendedToTheBaseUrlAsItIs) {
    // Base "/" plus path "/v1/..." gives a double slash. Both the session request and the key
    // fetch fail on it, which leaves the built-in key.
    const auto key = resolve(security(Source::remote, false, true), server.baseUrl() + "/");
    EXPECT_EQ(key, builtinEncKey());  // "//v1/..." is no endpoint of the service
    std::vector<std::string> paths;
    for (const auto& r : server.received().all()) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"//v1/sdk/session", "//v1/sdk/public-key"}));
}

TEST_F(KeyResolutionTest, TheStandardStoreHoldsTheCacheByDefault) {
    auto standard = std::make_shared<MemoryKeyValueStore>();
    KeyValueStore::setStandard(standard);
    // No store is set in this context, so saving has to reach the standard one.
    KeyResolutionContext c;
    c.timeout = 1s;
    EXPECT_EQ(runOn(loop, resolveEncKey(configWith(server.baseUrl(), security(Source::remote, true)), c)),
              publishedKey());
    EXPECT_EQ(loadPublicKeyCache(30), publishedKey());
    // The standard store outlives the test, so it is reset here. The checks above are EXPECTs,
    // which let the test run on to this line even if they fail.
    KeyValueStore::setStandard(nullptr);
}

}  // namespace
}  // namespace kestrovan::test
