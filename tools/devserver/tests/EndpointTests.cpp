// Every endpoint over real HTTP on loopback.

#include "tools/devserver/lib/Crypto.h"
#include "tools/devserver/tests/SenderSide.h"
#include "tools/devserver/tests/ServerFixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace kestrovan::devserver::testing {
namespace {

using EndpointTest = ServerFixture;

// Reads the file unchanged, line ends included, as the PEM comparison needs. A file that cannot be
// opened gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Follows one session from the opened request to a live verdict, then checks that the service kept
// the same outcome under the request's id.
TEST_F(EndpointTest, ConsentRequestAndVerifyOfAGoodSessionIsLive) {
    const std::string requestId = openRequest();
    ASSERT_TRUE(requestId.starts_with("req_"));

    const std::vector<std::string> frames = {fakeJpeg(1), fakeJpeg(2), fakeJpeg(3)};
    Value body = verifyBody(requestId, "nonce-1", frames);
    // Changing the tags after verifyBody has signed is harmless: the signature covers the nonce,
    // the frame texts and the signing time, not proves_action.
    body["frames"][0]["proves_action"] = "blink";  // the selfie is the first untagged frame
    body["frames"][1]["proves_action"] = nullptr;
    const auto result = post("/v1/verify", body);
    ASSERT_EQ(result->status, 200);
    const Value reply = jsonOf(result);
    EXPECT_EQ(reply["outcome"], "live");
    EXPECT_EQ(reply["score"], 0.92);
    EXPECT_EQ(reply["request_id"], requestId);
    // frames[0] is tagged, so the first null tag, on frames[1], decides the best face image.
    // Without a null tag the rules would fall back to the first frame.
    EXPECT_EQ(reply["best_face_image"], frames[1]);
    EXPECT_EQ(reply["reasons"], Value::array());
    EXPECT_EQ(reply["checks"]["signature"], "ok");
    EXPECT_EQ(server.service().verificationOf(requestId)->value("outcome", ""), "live");
}

// Compressing replies would cost the service far more than it saves on loopback.
TEST_F(EndpointTest, RepliesGoOutUncompressedToAClientThatAcceptsCompression) {
    httplib::Client http = client();
    // Leaves the body as it came over the wire; otherwise the client could unpack a compressed
    // reply and parseJson would succeed on it.
    http.set_decompress(false);
    const auto reply = http.Get("/v1/sdk/public-key", {{"Accept-Encoding", "deflate, gzip, br, zstd"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_FALSE(reply->has_header("Content-Encoding"));
    EXPECT_TRUE(reply->get_header_value("Content-Type").starts_with("application/json"));
    EXPECT_TRUE(parseJson(reply->body).has_value());
}

// The order matters: the refused bodies must not use up requestId, so the first well-formed one
// still gets 200, and the one after it gets 409.
TEST_F(EndpointTest, VerifyRefusesUnknownRepeatedAndMalformedRequests) {
    const std::string requestId = openRequest();
    const std::vector<std::string> frames = {fakeJpeg(1)};
    EXPECT_EQ(post("/v1/verify", verifyBody("req_unknown", "n1", frames))->status, 404);

    Value malformed = verifyBody(requestId, "n1", frames);
    // A missing tag is an error, whereas a null tag is allowed and marks a selfie frame.
    malformed["frames"][0].erase("proves_action");
    const auto bad = post("/v1/verify", malformed);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(jsonOf(bad)["error"], "invalid_body");
    EXPECT_EQ(client().Post("/v1/verify", "not json", "application/json")->status, 400);

    EXPECT_EQ(post("/v1/verify", verifyBody(requestId, "n1", frames))->status, 200);
    // The fresh nonce shows that the refusal comes from the request having been verified, not from
    // the nonce rule.
    const auto again = post("/v1/verify", verifyBody(requestId, "n2", frames));
    EXPECT_EQ(again->status, 409);
    EXPECT_EQ(jsonOf(again)["error"], "request_already_verified");
}

// Each call opens its own request, since a second verify on one request would stop at 409 before
// any verdict. A repeated nonce is judged, not refused: the reply carries not_live, with the reuse
// as its sole reason because the second body is correctly signed.
TEST_F(EndpointTest, ANonceServesOneVerification) {
    const std::vector<std::string> frames = {fakeJpeg(1)};
    EXPECT_EQ(jsonOf(post("/v1/verify", verifyBody(openRequest(), "same", frames)))["outcome"], "live");
    const Value second = jsonOf(post("/v1/verify", verifyBody(openRequest(), "same", frames)));
    EXPECT_EQ(second["outcome"], "not_live");
    EXPECT_EQ(second["reasons"], Value({"nonce_reused"}));
}

TEST_F(EndpointTest, RequestNeedsTheSubjectsConsent) {
    const auto consent = post("/v1/consent", {{"subject_id", "alice"},
                                              {"accepted", true},
                                              {"signal_scopes", {"device_signals", "precise_location"}},
                                              {"channel", "ios_sdk_notice"}});
    const std::string consentId = jsonOf(consent)["consent_id"];
    // Varies the subject and the consent separately, keeping the other fields valid, so a 403 can
    // come from the consent check alone.
    auto request = [&](const std::string& subject, const std::string& usedConsent) {
        return post("/v1/request", {{"subject_id", subject}, {"consent_id", usedConsent}, {"reason", "issuance"}, {"method", "face_liveness"}});
    };
    EXPECT_EQ(request("alice", consentId)->status, 200);
    EXPECT_EQ(request("bob", consentId)->status, 403);
    EXPECT_EQ(request("alice", "")->status, 403);
    // The consent is valid here, so the 400 is due to the unsupported method.
    EXPECT_EQ(post("/v1/request", {{"subject_id", "alice"}, {"consent_id", consentId}, {"reason", "issuance"}, {"method", "voice"}})
                  ->status,
              400);
    EXPECT_EQ(post("/v1/consent", {{"subject_id", "a"}, {"accepted", false}, {"signal_scopes", Value::array()}, {"channel", "c"}})
                  ->status,
              400);
}

class RelaxedConsentTest : public ServerFixture {
protected:
    // options() is static because it runs before the base class is constructed, when no member of
    // this object may be used yet.
    RelaxedConsentTest() : ServerFixture(options()) {}
    static DevServerOptions options() {
        DevServerOptions relaxed;
        relaxed.service.requireConsent = false;
        return relaxed;
    }
};

TEST_F(RelaxedConsentTest, RequestWithoutConsentIsOpened) {
    // The empty consent_id is still sent: the same value gets 403 when consent is required.
    const auto result = post("/v1/request", {{"subject_id", "s"}, {"consent_id", ""}, {"reason", "issuance"}, {"method", "face_liveness"}});
    EXPECT_EQ(result->status, 200);
    EXPECT_TRUE(server.service().requestExists(jsonOf(result)["request_id"]));
}

// Asking again with the same transaction id returns the same session and key, so a client may
// repeat the call. Another transaction shares neither.
TEST_F(EndpointTest, SessionKeyIsOnePerTransaction) {
    const Value first = jsonOf(post("/v1/sdk/session", {{"transaction_id", "txn-a"}}));
    const Value again = jsonOf(post("/v1/sdk/session", {{"transaction_id", "txn-a"}}));
    const Value other = jsonOf(post("/v1/sdk/session", {{"transaction_id", "txn-b"}}));
    EXPECT_EQ(first["algorithm"]["keyExchange"], "ECIES-P256");
    EXPECT_EQ(first["keyId"], fingerprintOf(first["publicKey"]));
    EXPECT_EQ(first["sessionId"], again["sessionId"]);
    EXPECT_EQ(first["publicKey"], again["publicKey"]);
    EXPECT_NE(first["sessionId"], other["sessionId"]);
    EXPECT_NE(first["publicKey"], other["publicKey"]);
    // The key must also be found by session id.
    EXPECT_NE(server.service().keys().sessionKey(first["sessionId"].get<std::string>()), nullptr);
    EXPECT_EQ(post("/v1/sdk/session", {{"transaction_id", ""}})->status, 400);
    // A misnamed field is refused just like an empty transaction id.
    EXPECT_EQ(post("/v1/sdk/session", {{"transaction", "x"}})->status, 400);
}

TEST_F(EndpointTest, PublicKeyIsTheCommittedRsaKeyOrTheP256Key) {
    const Value rsa = jsonOf(client().Get("/v1/sdk/public-key"));
    EXPECT_EQ(rsa["algorithm"]["keyExchange"], "RSA-4096");
    // A 4096-bit RSA public key with the usual exponent takes 550 bytes as DER. Base64 turns these
    // into 184 groups of four characters, the last one padded: 184 * 4 = 736.
    EXPECT_EQ(rsa["publicKey"].get<std::string>().size(), 736u);
    EXPECT_EQ(rsa["keyId"], fingerprintOf(rsa["publicKey"]));
    const auto der = base64Decode(rsa["publicKey"].get<std::string>());
    // Decoding the reply and writing it again as PEM allows a text comparison with the key file,
    // so both must use the same PEM layout.
    EXPECT_EQ(publicKeyPem(*parseSpki(*der)), readText(KV_DEVSERVER_KEYS_DIR "/reference-rsa4096.pub.pem"));

    // Switches the kind while the server is running; the next reply must already use it.
    server.setPublicKeyKind(PublicKeyKind::p256);
    const Value ec = jsonOf(client().Get("/v1/sdk/public-key"));
    EXPECT_EQ(ec["algorithm"]["keyExchange"], "ECIES-P256");
    EXPECT_EQ(ec["keyId"], fingerprintOf(ec["publicKey"]));
    EXPECT_EQ(ec["keyId"], server.service().keys().p256Key()->keyId());
}

TEST_F(EndpointTest, ChallengeConfigIsTheConfiguredReply) {
    EXPECT_EQ(jsonOf(client().Get("/v1/sdk/challenge-config")), ReferenceService::defaultChallengeConfig());
    // The fractional count shows that the configured value is returned as it stands, neither
    // rounded nor checked against the default's form.
    const Value custom = {{"actions", {"blink", "smile"}}, {"count", 2.5}};
    server.setChallengeConfig(custom);
    EXPECT_EQ(jsonOf(client().Get("/v1/sdk/challenge-config")), custom);
}

TEST_F(EndpointTest, ClientLogEventsAreRecordedWithTheirHeaders) {
    httplib::Headers headers = {{"X-Kestrovan-SDK", "ios-2.0.0-beta.69"}, {"X-Kestrovan-App", "com.example.host"}};
    const Value event = {{"stage", "flow_start"}, {"level", "info"}, {"message", "start"}, {"ua", "iPhone; iOS 17.0; x86_64; KestrovanLive/ios-2.0.0-beta.69"}};
    EXPECT_EQ(client().Post("/v1/clientlog", headers, toJson(event), "application/json")->status, 204);
    // This event is refused for its missing fields, yet it is still recorded, which is why two
    // events are expected below.
    EXPECT_EQ(post("/v1/clientlog", {{"stage", "x"}})->status, 400);

    // Waits for both records, so the reads below do not depend on recording having finished by the
    // time a reply arrives.
    ASSERT_TRUE(server.received().waitFor(Endpoint::clientLog, 2, std::chrono::seconds(5)));
    const auto events = server.clientLogEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], event);
    const auto requests = server.received().of(Endpoint::clientLog);
    // Looked up in lower case although it was sent in mixed case: header names compare without
    // regard to case.
    EXPECT_EQ(requests[0].header("x-kestrovan-sdk"), "ios-2.0.0-beta.69");
    EXPECT_EQ(requests[0].header("X-Kestrovan-App"), "com.example.host");
    EXPECT_EQ(requests[1].header("X-Kestrovan-App"), std::nullopt);
    // cpp-httplib can add REMOTE_ADDR to a request's headers on the server side; the record must
    // not show it as something the client sent.
    EXPECT_FALSE(requests[0].header("REMOTE_ADDR").has_value());
}

// The doubled slash is not folded into the known path, and a known path with the wrong method is
// also filed under unknown. The client log count therefore stays at zero.
TEST_F(EndpointTest, OtherPathsAreRecordedAsSentAndRefused) {
    EXPECT_EQ(client().Post("//v1/clientlog", "{}", "application/json")->status, 404);
    EXPECT_EQ(client().Get("/v1/verify")->status, 405);
    const auto unknown = server.received().of(Endpoint::unknown);
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[0].path, "//v1/clientlog");
    EXPECT_EQ(unknown[1].method, "GET");
    EXPECT_EQ(server.received().count(Endpoint::clientLog), 0u);
}

TEST_F(EndpointTest, ForcedVerdictReplacesOutcomeAndScore) {
    const std::vector<std::string> frames = {fakeJpeg(1)};
    // The fields are outcome, score and best face image. Without a score the outcome's usual one
    // applies, here 0.5. An empty image text replaces the image, whereas nullopt leaves it alone.
    server.setVerdictOverride(VerdictOverride{"referred", std::nullopt, ""});
    Value body = verifyBody(openRequest(), "n-forced", frames);
    body["pad"]["local_gate"] = true;  // the rules alone would say not_live
    const Value forced = jsonOf(post("/v1/verify", body));
    EXPECT_EQ(forced["outcome"], "referred");
    EXPECT_EQ(forced["score"], 0.5);
    EXPECT_EQ(forced["best_face_image"], "");
    EXPECT_EQ(forced["forced"], true);
    // The rules still run under an override: their reasons stay in the reply although the outcome
    // is replaced.
    EXPECT_EQ(forced["reasons"], Value({"screen_replay"}));

    server.setVerdictOverride(VerdictOverride{"live", 0.29, std::nullopt});
    EXPECT_EQ(jsonOf(post("/v1/verify", verifyBody(openRequest(), "n-2", frames)))["score"], 0.29);
    server.setVerdictOverride(std::nullopt);
    // A new request and nonce keep the reuse rules out of the result, so screen replay alone
    // decides it.
    body = verifyBody(openRequest(), "n-3", frames);
    body["pad"]["local_gate"] = true;
    EXPECT_EQ(jsonOf(post("/v1/verify", body))["outcome"], "not_live");
}

TEST_F(EndpointTest, StopsAndStartsAgain) {
    EXPECT_TRUE(server.running());
    server.stop();
    EXPECT_FALSE(server.running());
    // With nothing listening the client gives an empty result rather than a status, so it is
    // tested as a boolean.
    EXPECT_FALSE(client().Get("/v1/sdk/public-key"));
    // start() returns the port now in use, which need not be the earlier one, so it is stored
    // before the next client is made.
    port = server.start();
    EXPECT_EQ(client().Get("/v1/sdk/public-key")->status, 200);
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(port));
}

/// A plain TCP connection to the server on loopback.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        // A failed socket or connect is not thrown; it leaves connected() false, which a test must
        // check before using the connection.
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // A copy would close the same descriptor a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool connected() const { return connected_; }

    /// Sends a GET that keeps the connection and reads the whole reply: its status line.
    std::string get(const std::string& path) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. A partial send counts as failure, and failures give an
        // empty string.
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
        std::string reply;
        std::size_t headEnd = std::string::npos;
        std::size_t length = 0;
        // TCP may deliver the reply in pieces, so reading goes on until head, blank line and body
        // are in. With headEnd 120 and length 300 that is 120 + 4 + 300 = 424 bytes. Stopping
        // earlier would leave body bytes to be taken for the start of the next reply.
        while (headEnd == std::string::npos || reply.size() < headEnd + 4 + length) {
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return {};
            reply.append(buffer, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = reply.find("\r\n\r\n")) != std::string::npos) {
                const auto field = reply.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", and stoul stops at the line end. The
                // headEnd test ignores such text inside the body. Without the field length stays 0
                // and the head ends the read.
                if (field != std::string::npos && field < headEnd) length = std::stoul(reply.substr(field + 16));
            }
        }
        return reply.substr(0, reply.find("\r\n"));
    }

    /// Whether the server has ended the connection: a read gives end of file, or a reset
    /// when the server closed before accepting it.
    bool endedByServer() {
        char byte = 0;
        // Blocks until something arrives, with no timeout. Earlier replies must have been read
        // completely, since a leftover byte would give n == 1 and the answer false.
        const ssize_t n = ::recv(fd_, &byte, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_;
    bool connected_ = false;
};

/// A server whose idle connections would stay open for an hour.
class KeepAliveTest : public ServerFixture {
protected:
    KeepAliveTest() : ServerFixture(longKeepAlive()) {}

    static DevServerOptions longKeepAlive() {
        DevServerOptions options;
        // An hour is far longer than a test run, so a connection that ends must have been closed
        // by stop(), not by the idle timeout.
        options.keepAliveTimeout = std::chrono::hours(1);
        return options;
    }
};

TEST_F(KeepAliveTest, AKeptConnectionServesAgainAndStopClosesOpenConnectionsAtOnce) {
    RawConnection kept(port);
    // Covers a connection with no request to finish, which the server may not even have accepted
    // when it stops.
    RawConnection silent(port);  // connected, never sends a request
    ASSERT_TRUE(kept.connected() && silent.connected());
    EXPECT_EQ(kept.get("/v1/sdk/public-key"), "HTTP/1.1 200 OK");
    EXPECT_EQ(kept.get("/v1/sdk/challenge-config"), "HTTP/1.1 200 OK");  // the same connection
    // Its workers would wait an hour on these connections: stop() returns because it closes them.
    server.stop();
    EXPECT_TRUE(kept.endedByServer());
    EXPECT_TRUE(silent.endedByServer());
}

}  // namespace
}  // namespace kestrovan::devserver::testing
