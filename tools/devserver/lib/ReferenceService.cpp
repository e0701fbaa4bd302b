/*
 * Turns parsed request bodies into replies and holds the state that links them: consent() issues
 * an id tied to a subject, openRequest() demands that pair when consent is required, and verify()
 * accepts an id from openRequest() until it has been verified. handle() is the entry point and
 * checks the outer shape of the body; the handlers that read a body then check its fields before
 * touching state. One mutex guards the bounded maps and the settings that can change at run time,
 * while the key ring is used outside it.
 */
#include "tools/devserver/lib/ReferenceService.h"

#include "tools/devserver/lib/DevServerError.h"
#include "tools/devserver/lib/VerdictRules.h"

#include <utility>

#ifndef KV_DEVSERVER_KEYS_DIR
#error "KV_DEVSERVER_KEYS_DIR must name the folder of the reference key pair"
#endif

namespace kestrovan::devserver {
namespace {

constexpr std::size_t longestTransactionId = 200;

ServiceReply errorReply(int status, const char* code, const std::string& message) {
    return {status, Value{{"error", code}, {"message", message}}};
}

ServiceReply invalidBody(const std::string& message) {
    return errorReply(400, "invalid_body", message);
}

bool isText(const Value& body, const char* key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string();
}

// Call only after isText() or missingText() has passed for this key. The reference points into
// body, so it must not outlive it.
const std::string& textAt(const Value& body, const char* key) {
    return body.at(key).get_ref<const std::string&>();
}

// An empty array passes, so a consent may name no scopes at all.
bool isTextList(const Value& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& item : value) {
        if (!item.is_string()) {
            return false;
        }
    }
    return true;
}

// The first of keys that is not text, for the 400 message.
std::optional<std::string> missingText(const Value& body, std::initializer_list<const char*> keys) {
    // An absent key and a value of another type give the same message: {"subject_id": 7} and {}
    // both report that "subject_id" must be text.
    for (const char* key : keys) {
        if (!isText(body, key)) {
            return std::string("\"") + key + "\" must be text";
        }
    }
    return std::nullopt;
}

// Refuses 0 with an exception, where OldestFirstMap alone would quietly raise it to 1.
std::size_t stateBound(std::size_t entries) {
    if (entries < 1) {
        throw DevServerError("the service must keep at least one entry of each kind");
    }
    return entries;
}

}  // namespace

std::optional<PublicKeyKind> publicKeyKindFromName(std::string_view name) {
    if (name == "rsa") {
        return PublicKeyKind::rsa;
    }
    if (name == "p256") {
        return PublicKeyKind::p256;
    }
    return std::nullopt;
}

std::filesystem::path defaultRsaKeyFile() {
    return std::filesystem::path(KV_DEVSERVER_KEYS_DIR) / "reference-rsa4096.pem";
}

// Members are built in declaration order, so the keys are loaded first and consentSubjects_ comes
// before the other two maps. Checking the bound there therefore covers all three.
ReferenceService::ReferenceService(ServiceOptions options)
    : requireConsent_(options.requireConsent),
      keys_(options.rsaKeyFile, std::move(options.keyFolder)),
      publicKeyKind_(options.publicKeyKind),
      consentSubjects_(stateBound(options.maxStateEntries)),
      requests_(options.maxStateEntries),
      usedNonces_(options.maxStateEntries) {}

Value ReferenceService::defaultChallengeConfig() {
    return Value{{"actions", {"turn_left", "turn_right", "look_up", "look_down", "blink", "smile"}},
                 {"count", 2},
                 {"illumination", true},
                 {"randomize", true}};
}

ServiceReply ReferenceService::handle(Endpoint endpoint, const std::optional<Value>& body) {
    // The endpoints answered in this first switch ignore the body, so they must be handled before
    // the check below, which would turn a request without a body into a 400.
    switch (endpoint) {
        case Endpoint::publicKey:
            return publicKey();
        case Endpoint::challengeConfig: {
            std::lock_guard lock(mutex_);
            return {200, challengeConfig_};
        }
        case Endpoint::unknown:
            return errorReply(404, "not_found", "no such endpoint");
        default:
            break;
    }
    // From here on each handler may rely on body being present and an object, which its field
    // lookups need.
    if (!body || !body->is_object()) {
        return invalidBody("the body must be a JSON object");
    }
    switch (endpoint) {
        case Endpoint::consent: return consent(*body);
        case Endpoint::request: return openRequest(*body);
        case Endpoint::verify: return verify(*body);
        case Endpoint::session: return sessionKey(*body);
        case Endpoint::clientLog: return clientLog(*body);
        default: return errorReply(404, "not_found", "no such endpoint");
    }
}

ServiceReply ReferenceService::handleUnknown(std::string_view method, std::string_view path) const {
    // The comparison is exact: a served path with an extra trailing slash falls through to the
    // 404.
    for (const Endpoint endpoint : servedEndpoints) {
        if (endpointPath(endpoint) == path) {
            return errorReply(405, "method_not_allowed",
                              std::string(path) + " takes " + std::string(endpointMethod(endpoint)) +
                                  ", not " + std::string(method));
        }
    }
    return errorReply(404, "not_found", "no such endpoint");
}

ServiceReply ReferenceService::consent(const Value& body) {
    if (auto problem = missingText(body, {"subject_id", "channel"})) {
        return invalidBody(*problem);
    }
    if (!body.contains("signal_scopes") || !isTextList(body["signal_scopes"])) {
        return invalidBody("\"signal_scopes\" must be a list of text");
    }
    if (!body.contains("accepted") || !body["accepted"].is_boolean()) {
        return invalidBody("\"accepted\" must be true or false");
    }
    // Tested after the type checks, so a well-formed refusal gets its own error code and stores
    // nothing, while a malformed body gets "invalid_body".
    if (!body["accepted"].get<bool>()) {
        return errorReply(400, "consent_not_accepted", "consent was not accepted");
    }
    // The id is made before locking to keep the locked section short.
    const std::string consentId = randomId("cns_");
    std::lock_guard lock(mutex_);
    consentSubjects_.insert(consentId, textAt(body, "subject_id"));
    return {200, Value{{"consent_id", consentId}, {"status", "granted"}}};
}

ServiceReply ReferenceService::openRequest(const Value& body) {
    if (auto problem = missingText(body, {"subject_id", "consent_id", "reason", "method"})) {
        return invalidBody(*problem);
    }
    if (body.contains("device_context") && !body["device_context"].is_object()) {
        return invalidBody("\"device_context\" must be an object");
    }
    if (textAt(body, "method") != "face_liveness") {
        return errorReply(400, "unsupported_method", "the only method is \"face_liveness\"");
    }
    const std::string& subjectId = textAt(body, "subject_id");
    const std::string& consentId = textAt(body, "consent_id");
    std::lock_guard lock(mutex_);
    // Without this setting consent_id must still be text, but it is stored without being looked
    // up. With it, an unknown id, a forgotten one and one granted to another subject all get the
    // same 403.
    if (requireConsent_) {
        const std::string* consentSubject = consentSubjects_.find(consentId);
        if (consentSubject == nullptr || *consentSubject != subjectId) {
            return errorReply(403, "consent_required", "no consent of this subject has that consent_id");
        }
    }
    const std::string requestId = randomId("req_");
    requests_.insert(requestId, RequestRecord{subjectId, consentId, std::nullopt});
    return {200, Value{{"request_id", requestId}, {"status", "open"}}};
}

ServiceReply ReferenceService::verify(const Value& body) {
    if (auto problem = verifyBodyProblem(body)) {
        return invalidBody(*problem);
    }
    const std::string& requestId = textAt(body, "request_id");
    const std::string& nonce = textAt(body, "nonce");

    // Held until the nonce is stored. Of two simultaneous calls for one request, the second then
    // sees the first's result and gets 409, and no insert() can invalidate the request pointer in
    // between.
    std::lock_guard lock(mutex_);
    RequestRecord* request = requests_.find(requestId);
    if (request == nullptr) {
        return errorReply(404, "request_not_found", "no open request has that request_id");
    }
    // A request is verified once whatever the outcome was; a "not_live" result also blocks a
    // second try.
    if (request->verification) {
        return errorReply(409, "request_already_verified", "this request was verified before");
    }
    // A repeated nonce is not rejected here but passed to the rules as a flag. The lookup must
    // come before the insert below, or every nonce would look used.
    Verdict verdict = judgeVerification(body, usedNonces_.contains(nonce));
    bool forced = false;
    if (verdictOverride_) {
        forced = true;
        verdict.outcome = verdictOverride_->outcome;
        // An explicit score wins, even 0. Otherwise the score follows the forced outcome, and any
        // text other than "live" or "referred" gets notLiveScore.
        verdict.score = verdictOverride_->score.value_or(verdict.outcome == "live"       ? liveScore
                                                         : verdict.outcome == "referred" ? referredScore
                                                                                         : notLiveScore);
        if (verdictOverride_->bestFaceImage) {
            verdict.bestFaceImage = verdictOverride_->bestFaceImage;
        }
    }

    Value reply{{"request_id", requestId},
                {"session_id", textAt(body, "session_id")},
                {"outcome", verdict.outcome},
                {"score", verdict.score},
                {"reasons", verdict.reasons},
                {"checks", verdict.checks}};
    if (forced) {
        reply["forced"] = true;
    }
    request->verification = reply;  // kept without the image
    // Must follow the copy above, so that stored verifications do not hold an image for each
    // request.
    if (verdict.bestFaceImage) {
        reply["best_face_image"] = *verdict.bestFaceImage;
    }
    // Reached only by a completed verification: replies of 400, 404 or 409 leave the nonce unused.
    // A nonce already present keeps its original age.
    usedNonces_.insert(nonce, {});
    return {200, std::move(reply)};
}

ServiceReply ReferenceService::sessionKey(const Value& body) {
    if (!isText(body, "transaction_id") || textAt(body, "transaction_id").empty() ||
        textAt(body, "transaction_id").size() > longestTransactionId) {
        return invalidBody("\"transaction_id\" must be text of 1 to 200 characters");
    }
    const std::string& transactionId = textAt(body, "transaction_id");
    // Needs no mutex_, as KeyRing does its own locking. Asking again with the same transaction_id
    // returns the same grant while the ring remembers it.
    const SessionKeyGrant grant = keys_.sessionKeyFor(transactionId);
    return {200, Value{{"sessionId", grant.sessionId},
                       {"keyId", grant.key->keyId()},
                       {"publicKey", grant.key->spkiB64()},
                       {"algorithm", {{"keyExchange", grant.key->keyExchange()}}},
                       {"transactionId", transactionId}}};
}

ServiceReply ReferenceService::publicKey() const {
    // Fetched once, so that the id, key and algorithm in the reply describe one key even if
    // setPublicKeyKind() runs meanwhile.
    const auto key = publishedKey();
    return {200, Value{{"keyId", key->keyId()},
                       {"publicKey", key->spkiB64()},
                       {"algorithm", {{"keyExchange", key->keyExchange()}}}}};
}

// Only validates the event; nothing is stored in the service, and success is a 204 without a body.
ServiceReply ReferenceService::clientLog(const Value& body) {
    if (auto problem = missingText(body, {"stage", "level", "message", "ua"})) {
        return invalidBody(*problem);
    }
    if (body.contains("extra") && !body["extra"].is_object()) {
        return invalidBody("\"extra\" must be an object");
    }
    return {204, std::nullopt};
}

void ReferenceService::setPublicKeyKind(PublicKeyKind kind) {
    std::lock_guard lock(mutex_);
    publicKeyKind_ = kind;
}

PublicKeyKind ReferenceService::publicKeyKind() const {
    std::lock_guard lock(mutex_);
    return publicKeyKind_;
}

void ReferenceService::setVerdictOverride(std::optional<VerdictOverride> verdict) {
    std::lock_guard lock(mutex_);
    verdictOverride_ = std::move(verdict);
}

void ReferenceService::setChallengeConfig(Value reply) {
    std::lock_guard lock(mutex_);
    challengeConfig_ = std::move(reply);
}

Value ReferenceService::challengeConfig() const {
    std::lock_guard lock(mutex_);
    return challengeConfig_;
}

// Locks through publicKeyKind(), so it must not be called with mutex_ held: std::mutex is not
// recursive.
std::shared_ptr<const ServiceKey> ReferenceService::publishedKey() const {
    return publicKeyKind() == PublicKeyKind::p256 ? keys_.p256Key() : keys_.rsaKey();
}

OpenedEnvelope ReferenceService::openEnvelope(std::string_view text) const {
    // The qualification is needed, since the member of the same name hides the free function.
    return devserver::openEnvelope(text, keys_);
}

bool ReferenceService::requestExists(const std::string& requestId) const {
    std::lock_guard lock(mutex_);
    return requests_.contains(requestId);
}

std::optional<Value> ReferenceService::verificationOf(const std::string& requestId) const {
    std::lock_guard lock(mutex_);
    const RequestRecord* request = requests_.find(requestId);
    // None means either an unknown or forgotten request, or one not verified yet; requestExists()
    // tells them apart.
    return request == nullptr ? std::nullopt : request->verification;
}

ServiceStateSize ReferenceService::stateSize() const {
    // One lock for all three sizes makes them a snapshot of the same moment.
    std::lock_guard lock(mutex_);
    return {consentSubjects_.size(), requests_.size(), usedNonces_.size()};
}

}  // namespace kestrovan::devserver
