/*
 * Runs the attestation call against a scripted provider and checks the token it yields, the keys
 * and hashes the provider saw, and the cases that end without a token. The fixture installs its
 * provider as the current one before each test and resets it afterwards, so the code under test
 * finds it without being handed it. Coroutines are driven to their end by runTask on the fixture's
 * loop.
 */
#include "KestrovanLive/service/Attestation.h"

#include "KestrovanLive/platform/attest/ScriptedAttestationProvider.h"
#include "KestrovanLive/platform/runtime/TaskHandle.h"
#include "KestrovanLive/platform/runtime/VirtualLoop.h"
#include "KestrovanLive/platform/runtime/WithTimeout.h"
#include "KestrovanLive/service/Sha256.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

using namespace std::chrono_literals;

Bytes digestOf(std::string_view text) {
    const auto digest = sha256(text);
    return Bytes(digest->begin(), digest->end());
}

class AttestationTest : public ::testing::Test {
protected:
    std::optional<std::string> attest(std::string nonce) { return runTask(loop, Attestation::attest(std::move(nonce))); }

    void SetUp() override { AttestationProvider::setCurrent(provider); }
    void TearDown() override { AttestationProvider::setCurrent(nullptr); }

    VirtualLoop loop;
    // GoogleTest builds a new fixture for each test, so the key numbering starts again and a
    // test's first key is scripted-key-1.
    std::shared_ptr<ScriptedAttestationProvider> provider = std::make_shared<ScriptedAttestationProvider>();
};

TEST_F(AttestationTest, TheTokenIsTheKeyIdentifierADotAndTheAttestation) {
    const auto token = attest("nonce-1");
    ASSERT_TRUE(token);
    // The base64 alphabet has no dot, so the last dot is the separator even if the identifier held
    // one.
    const auto dot = token->rfind('.');
    ASSERT_NE(dot, std::string::npos);
    EXPECT_EQ(token->substr(0, dot), "scripted-key-1");
    const auto object = base64Decode(token->substr(dot + 1));
    ASSERT_TRUE(object);
    Bytes expected(std::begin("scripted-key-1"), std::end("scripted-key-1"));  // with its zero byte
    const Bytes hash = digestOf("nonce-1");
    expected.insert(expected.end(), hash.begin(), hash.end());
    EXPECT_EQ(*object, expected);
}

TEST_F(AttestationTest, EachCallMakesANewKeyForTheSameHash) {
    const auto first = attest("same");
    const auto second = attest("same");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    ASSERT_EQ(provider->attestCalls().size(), 2u);
    EXPECT_NE(provider->attestCalls()[0].keyId, provider->attestCalls()[1].keyId);
    EXPECT_EQ(provider->attestCalls()[0].clientDataHash, digestOf("same"));
    EXPECT_EQ(provider->attestCalls()[1].clientDataHash, digestOf("same"));
}

TEST_F(AttestationTest, NoTokenWhenUnsupportedOrRefused) {
    provider->setSupported(false);
    EXPECT_FALSE(attest("n"));
    EXPECT_TRUE(provider->generatedKeys().empty());  // no key is made

    provider->setSupported(true);
    provider->setFailures(true, false);
    EXPECT_FALSE(attest("n"));
    provider->setFailures(false, true);
    EXPECT_FALSE(attest("n"));
    // Two refused runs leave one key between them: one fails before a key exists, the other after.
    EXPECT_EQ(provider->generatedKeys().size(), 1u);

    AttestationProvider::setCurrent(nullptr);  // the machine's own: Linux has none
    EXPECT_FALSE(AttestationProvider::current()->isSupported());
    EXPECT_FALSE(attest("n"));
}

TEST_F(AttestationTest, ACallerTimeLimitEndsTheWaitWithNone) {
    auto limited = []() -> Task<std::optional<std::string>> {
        co_return co_await withTimeout(8.0, Attestation::attest("n"));
    };
    // 5 s + 5 s passes the 8 s limit although neither step does alone, so the limit covers the
    // whole call; 1 s + 1 s fits.
    provider->setDelay(5s);  // each of the two steps
    const auto late = runTask(loop, limited);
    EXPECT_FALSE(late);
    provider->setDelay(1s);
    const auto inTime = runTask(loop, limited);
    ASSERT_TRUE(inTime);
    EXPECT_TRUE(inTime->starts_with("scripted-key-"));
}

}  // namespace
}  // namespace kestrovan
