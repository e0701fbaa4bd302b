// Numbers no device sends are refused before any rule computes with them, and the
// service's state keeps a bounded number of entries, forgetting the oldest first.

#include "tools/devserver/lib/DevServerError.h"
#include "tools/devserver/lib/ReferenceService.h"
#include "tools/devserver/tests/SenderSide.h"
#include "tools/devserver/tests/ServerFixture.h"

#include <gtest/gtest.h>

namespace kestrovan::devserver::testing {
namespace {

using ImpossibleRecordTest = ServerFixture;

// Each record is put into an otherwise well-formed, signed body, so the record alone accounts for
// the 400. The refusal must also carry the error code and a text message, not just the status.
TEST_F(ImpossibleRecordTest, FrameIntegrityRecordsNoDeviceSendsAreRefusedWith400) {
    // The large numbers sit on integer limits: 4611686018427387904 is 2^62, so doubling it gives
    // 2^63, one more than a signed 64-bit integer holds, and 18446744073709551616 is 2^64, one
    // more than an unsigned one holds. Four frames have three neighbouring pairs, so four near
    // duplicates are impossible. 2.0 is refused although it equals 2, because counts must be
    // written as integers.
    const std::vector<std::pair<const char*, const char*>> records = {
        {"unique far above frames (overflowed unique x 2)", R"({"looped": true, "frames": 1, "unique": 4611686018427387904})"},
        {"unique above frames", R"({"looped": false, "frames": 2, "unique": 3})"},
        {"no distinct frame among two", R"({"looped": false, "frames": 2, "unique": 0})"},
        {"negative frames", R"({"looped": false, "frames": -1, "unique": 0})"},
        {"negative unique", R"({"looped": true, "frames": 2, "unique": -2})"},
        {"negative pair count", R"({"looped": false, "frames": 3, "unique": 3, "exact_duplicate_pairs": -1})"},
        {"fractional count", R"({"looped": false, "frames": 2.5, "unique": 2})"},
        {"count written as a real number", R"({"looped": false, "frames": 2.0, "unique": 2})"},
        {"count beyond 64 bits", R"({"looped": false, "frames": 18446744073709551616, "unique": 2})"},
        {"count as text", R"({"looped": false, "frames": "2", "unique": 2})"},
        {"count as a Boolean", R"({"looped": false, "frames": 2, "unique": true})"},
        {"more exact than near pairs", R"({"looped": true, "frames": 4, "unique": 2, "exact_duplicate_pairs": 2, "near_duplicate_pairs": 1})"},
        {"more pairs than neighbours", R"({"looped": true, "frames": 4, "unique": 2, "near_duplicate_pairs": 4})"},
        {"run longer than the frames", R"({"looped": true, "frames": 4, "unique": 2, "max_identical_run": 5})"},
        {"looped not a Boolean", R"({"looped": "yes", "frames": 2, "unique": 2})"},
        {"analyzer not text", R"({"looped": false, "frames": 2, "unique": 2, "analyzer": 1})"},
        {"record not an object", R"([2, 2, false])"},
    };
    // One request and one nonce serve all the cases. That works only because a refused body uses
    // up neither, which the verification after the loop confirms.
    const std::string requestId = openRequest();
    const std::vector<std::string> frames = {fakeJpeg(1), fakeJpeg(2)};
    for (const auto& [name, record] : records) {
        Value body = verifyBody(requestId, "n-1", frames);
        body["frame_integrity"] = *parseJson(record);
        const auto reply = post("/v1/verify", body);
        // A failed transfer leaves no reply to read, so this must stop the test before the status
        // is looked at.
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(reply->status, 400) << name;
        EXPECT_EQ(jsonOf(reply)["error"], "invalid_body") << name;
        EXPECT_TRUE(jsonOf(reply)["message"].is_string()) << name;
    }
    // The refusals left the request open and the nonce unused.
    const Value verdict = jsonOf(post("/v1/verify", verifyBody(requestId, "n-1", frames)));
    EXPECT_EQ(verdict["outcome"], "live");
    EXPECT_EQ(verdict["checks"]["nonce"], "ok");
}

// The service without HTTP, keeping bound entries of each kind.
class ServiceStateTest : public ::testing::Test {
protected:
    // Static, because it runs in the constructor's initializer list, before the fixture's members
    // exist.
    static ServiceOptions bounded(std::size_t bound) {
        ServiceOptions options;
        options.maxStateEntries = bound;
        return options;
    }

    // A bound of 3 lets a test fill the state and push out one entry with only four calls. Derived
    // fixtures pass another bound.
    explicit ServiceStateTest(std::size_t bound = 3) : service(bounded(bound)) {}

    std::string consent(const std::string& subject = "subject-1") {
        const ServiceReply reply = service.handle(Endpoint::consent, Value{{"subject_id", subject},
                                                                           {"accepted", true},
                                                                           {"signal_scopes", {"device_signals"}},
                                                                           {"channel", "ios_host_app"}});
        EXPECT_EQ(reply.status, 200);
        return reply.body->value("consent_id", "");
    }

    // Returns the whole reply unchecked, so that tests can examine refusals too; openRequest is
    // the variant that expects success.
    ServiceReply request(const std::string& consentId, const std::string& subject = "subject-1") {
        return service.handle(Endpoint::request,
                              Value{{"subject_id", subject}, {"consent_id", consentId}, {"reason", "issuance"}, {"method", "face_liveness"}});
    }

    std::string openRequest(const std::string& consentId) {
        const ServiceReply reply = request(consentId);
        EXPECT_EQ(reply.status, 200);
        return reply.body->value("request_id", "");
    }

    // The body is well formed with a single untagged frame, so the outcome turns on the request
    // identifier and the nonce.
    ServiceReply verify(const std::string& requestId, const std::string& nonce) {
        return service.handle(Endpoint::verify, verifyBody(requestId, nonce, {fakeJpeg(1)}));
    }

    ReferenceService service;
};

// With a bound of 3, the fourth consent pushes out the first and leaves the second as the oldest
// one held.
TEST_F(ServiceStateTest, TheOldestConsentIsForgottenFirstAndThenCountsAsUnknown) {
    const std::string first = consent();
    const std::string second = consent();
    consent();
    consent();  // a fourth: the first is forgotten
    EXPECT_EQ(service.stateSize().consents, 3u);

    const ServiceReply forgotten = request(first);
    const ServiceReply unknown = request("cns_never_issued");
    EXPECT_EQ(forgotten.status, 403);
    EXPECT_EQ(forgotten.status, unknown.status);
    // Status and body must both equal those for an identifier that was never issued, so a caller
    // cannot tell a forgotten consent from an invented one.
    EXPECT_EQ(forgotten.body, unknown.body);
    // The second consent still works, which shows that going over the bound by one drops exactly
    // one entry.
    EXPECT_EQ(request(second).status, 200);
}

// All four requests name the same consent, so only the store of requests goes over its bound. A
// request pushed out is answered with 404, where a forgotten consent gives 403.
TEST_F(ServiceStateTest, TheOldestRequestIsForgottenFirstAndThenCountsAsUnknown) {
    const std::string consentId = consent();
    const std::string first = openRequest(consentId);
    const std::string second = openRequest(consentId);
    openRequest(consentId);
    openRequest(consentId);
    EXPECT_EQ(service.stateSize().requests, 3u);
    EXPECT_FALSE(service.requestExists(first));

    const ServiceReply forgotten = verify(first, "n-1");
    const ServiceReply unknown = verify("req_never_issued", "n-1");
    EXPECT_EQ(forgotten.status, 404);
    EXPECT_EQ(forgotten.status, unknown.status);
    EXPECT_EQ(forgotten.body, unknown.body);
    // The nonce n-1 was already sent in the two refused verifications. It is accepted here because
    // a nonce counts as used only once its request has been found.
    EXPECT_EQ(verify(second, "n-1").body->at("outcome"), "live");
    EXPECT_EQ(service.stateSize().usedNonces, 1u);  // refused verifications use no nonce
}

// With a bound of 3 the remembered nonces go from {n-1, n-2, n-3} to {n-2, n-3, n-4} when n-4
// arrives. So n-2 is still reported as reused, while n-1 is accepted again.
TEST_F(ServiceStateTest, TheOldestUsedNonceIsForgottenFirst) {
    const std::string consentId = consent();
    for (const char* nonce : {"n-1", "n-2", "n-3"}) {
        // Every verification gets a newly opened request, so a refusal can only be about the nonce
        // and not about a request that was already verified.
        EXPECT_EQ(verify(openRequest(consentId), nonce).body->at("outcome"), "live") << nonce;
    }
    // The reasons must equal this one-element list, so no other check may object to the body.
    EXPECT_EQ(verify(openRequest(consentId), "n-3").body->at("reasons"), Value({"nonce_reused"}));
    EXPECT_EQ(service.stateSize().usedNonces, 3u);  // a reused nonce is not added again
    EXPECT_EQ(verify(openRequest(consentId), "n-4").body->at("outcome"), "live");  // forgets n-1
    EXPECT_EQ(verify(openRequest(consentId), "n-2").body->at("reasons"), Value({"nonce_reused"}));
    EXPECT_EQ(verify(openRequest(consentId), "n-1").body->at("outcome"), "live");  // no longer remembered
}

class LongRunningServiceTest : public ServiceStateTest {
protected:
    // A larger bound than the base fixture's, still far below the number of entries the test
    // creates.
    LongRunningServiceTest() : ServiceStateTest(10) {}
};

// The 300 rounds create 300 consents, 300 requests and, from i = 0, 3, ... 297, 100 different
// nonces. Each kind therefore passes the bound of 10 many times over.
TEST_F(LongRunningServiceTest, StateStaysWithinTheBoundWhateverArrives) {
    for (int i = 0; i < 300; ++i) {
        const std::string requestId = openRequest(consent());
        if (i % 3 == 0) {
            verify(requestId, "n-" + std::to_string(i));
        }
        const ServiceStateSize size = service.stateSize();
        // The bound is checked in every round, not just at the end, so that a brief overshoot is
        // caught too. ASSERT stops at the first one instead of repeating the failure for the
        // remaining rounds.
        ASSERT_LE(size.consents, 10u);
        ASSERT_LE(size.requests, 10u);
        ASSERT_LE(size.usedNonces, 10u);
    }
    const ServiceStateSize size = service.stateSize();
    // Exactly 10 of each kind must remain. The upper limits in the loop would also hold for a
    // service that emptied its state whenever it became full.
    EXPECT_EQ(size.consents, 10u);
    EXPECT_EQ(size.requests, 10u);
    EXPECT_EQ(size.usedNonces, 10u);
}

// A bound of 0 is refused when the service is constructed, not at the first request.
TEST(ServiceStateBound, IsAHundredThousandByDefaultAndAtLeastOne) {
    EXPECT_EQ(ServiceOptions().maxStateEntries, 100'000u);
    ServiceOptions none;
    none.maxStateEntries = 0;
    EXPECT_THROW(ReferenceService{none}, DevServerError);
}

}  // namespace
}  // namespace kestrovan::devserver::testing
