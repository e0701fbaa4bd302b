// The reference service's request handlers on arbitrary requests, in process. The input's
// first line names the endpoint ("consent", "request", "verify", "session", "public-key",
// "challenge-config", "clientlog") and may add words: "raw" sends the body as it is;
// "signed" signs a verify body over its own nonce and frames; "p256" publishes the P-256
// key. A first line that names no endpoint is a method and a path for an unknown route.
// The rest is the request body, read as the server reads it.
//
// Unless "raw", the request gets what a real client would have obtained first: a request
// opening gets a consent of its subject, and a verify body a consent and an open request,
// so that the verdict rules judge it; it is then sent a second time, which is refused.
// Every reply has a served status, error replies name their error, and a verification
// gives one of the three outcomes with its score and is recorded as given.
#include "tools/devserver/lib/ReferenceService.h"
#include "tools/devserver/lib/VerdictRules.h"
#include "tools/devserver/tests/SenderSide.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kestrovan;
using namespace kestrovan::devserver;

void require(bool condition) {
    if (!condition) std::abort();
}

bool isText(const Value& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string();
}

void checkReply(const ServiceReply& reply) {
    static const std::set<int> statuses = {200, 204, 400, 403, 404, 405, 409};
    require(statuses.contains(reply.status));
    require(reply.body.has_value() == (reply.status != 204));
    if (reply.status >= 400) {
        require(reply.body->is_object() && isText(*reply.body, "error") && isText(*reply.body, "message"));
    }
    if (reply.body) (void)toJson(*reply.body);
}

std::string grantedConsent(ReferenceService& service, const std::string& subject) {
    const ServiceReply reply = service.handle(
        Endpoint::consent,
        Value{{"subject_id", subject}, {"channel", "app"}, {"signal_scopes", {"liveness"}}, {"accepted", true}});
    require(reply.status == 200);
    return reply.body->at("consent_id").get<std::string>();
}

std::string openedRequest(ReferenceService& service, const std::string& subject) {
    const ServiceReply reply =
        service.handle(Endpoint::request, Value{{"subject_id", subject},
                                                {"consent_id", grantedConsent(service, subject)},
                                                {"reason", "login"},
                                                {"method", "face_liveness"}});
    require(reply.status == 200);
    return reply.body->at("request_id").get<std::string>();
}

// A session signature over the body's own nonce and frame images, when they have the shape.
void sign(Value& body) {
    if (!isText(body, "nonce") || !body.contains("frames") || !body["frames"].is_array()) return;
    std::vector<std::string> images;
    for (const auto& frame : body["frames"]) {
        if (!frame.is_object() || !isText(frame, "image_b64")) return;
        images.push_back(frame["image_b64"].get<std::string>());
    }
    body["session_signature"] = testing::signSession(body["nonce"].get<std::string>(), images, 1'700'000'000'000LL);
}

void verifyTwice(ReferenceService& service, Value body, bool signedBody) {
    const std::string requestId = openedRequest(service, "fuzz-subject");
    body["request_id"] = requestId;
    if (signedBody) sign(body);
    const ServiceReply first = service.handle(Endpoint::verify, body);
    checkReply(first);
    require(first.status == 200 || first.status == 400);
    require((first.status == 200) == !verifyBodyProblem(body).has_value());
    if (first.status == 200) {
        const Value& reply = *first.body;
        static const std::set<std::string> outcomes = {"live", "not_live", "referred"};
        require(outcomes.contains(reply.at("outcome").get<std::string>()));
        const double score = reply.at("score").get<double>();
        require(score >= 0 && score <= 1);
        require(reply.at("request_id") == requestId && reply.at("checks").is_object());
        for (const auto& reason : reply.at("reasons")) require(reason.is_string());
        Value recorded = reply;
        recorded.erase("best_face_image");
        require(service.verificationOf(requestId) == recorded);
    }
    const ServiceReply second = service.handle(Endpoint::verify, body);
    checkReply(second);
    require(second.status == (first.status == 200 ? 409 : 400));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view firstLine = input.substr(0, newline);
    const std::string_view text = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    std::istringstream words{std::string(firstLine)};
    std::string name;
    words >> name;
    bool raw = false, signedBody = false, p256 = false;
    std::string path;
    for (std::string word; words >> word;) {
        raw = raw || word == "raw";
        signedBody = signedBody || word == "signed";
        p256 = p256 || word == "p256";
        if (path.empty()) path = word;
    }

    // A fresh service for every input: what one input leaves (consents, used nonces) never
    // changes how the next is judged.
    static const ServiceOptions options;
    ReferenceService service(options);
    if (p256) service.setPublicKeyKind(PublicKeyKind::p256);

    const std::optional<Value> body = text.empty() ? std::nullopt : parseJson(text);
    const auto endpoint = endpointFromName(name);
    if (!endpoint) {
        const ServiceReply reply = service.handleUnknown(name, path);
        checkReply(reply);
        require(reply.status == 404 || reply.status == 405);
        return 0;
    }
    if (raw || !body || !body->is_object()) {
        const ServiceReply reply = service.handle(*endpoint, body);
        checkReply(reply);
        return 0;
    }
    switch (*endpoint) {
        case Endpoint::request: {
            Value request = *body;
            if (isText(request, "subject_id")) {
                request["consent_id"] = grantedConsent(service, request["subject_id"].get<std::string>());
            }
            checkReply(service.handle(Endpoint::request, request));
            break;
        }
        case Endpoint::verify:
            verifyTwice(service, *body, signedBody);
            break;
        case Endpoint::challengeConfig: {
            service.setChallengeConfig(*body);
            const ServiceReply reply = service.handle(Endpoint::challengeConfig, std::nullopt);
            checkReply(reply);
            require(reply.status == 200 && reply.body == *body);
            break;
        }
        default:
            checkReply(service.handle(*endpoint, body));
            break;
    }
    return 0;
}
