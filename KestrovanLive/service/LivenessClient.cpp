/*
 * Builds the JSON body of each of the three session calls and sends it as one POST through a
 * shared coroutine. The public methods are plain functions: they fill the body, and `postJSON`
 * joins base and path and hands copies of the session and time-out to `postJsonWith`. That
 * coroutine checks the URL, encodes the body, awaits the reply and turns it into a value or an
 * exception. The client keeps no session or consent identifier, so the caller carries those from
 * one reply to the next call.
 */
#include "KestrovanLive/service/LivenessClient.h"

#include "KestrovanLive/platform/http/HttpUrl.h"
#include "KestrovanLive/platform/http/InvalidUrlError.h"
#include "KestrovanLive/service/CommonHeaders.h"
#include "KestrovanLive/service/ServiceReplies.h"

#include <stdexcept>

namespace kestrovan {

namespace {

// Holds copies of everything it needs, so that the client may go away while it runs.
Task<Value> postJsonWith(HttpSession session, std::string url, std::string path, Value body, Duration timeout) {
    // Checked while `url` still holds its text, since the next line moves it into the request.
    if (!isHttpUrl(url)) throw InvalidUrlError(url);
    HttpRequest request("POST", std::move(url));
    request.timeout = timeout;
    request.setHeader("Content-Type", "application/json");
    applyCommonHeaders(request);
    // Encoding comes before the await, so a body that cannot be encoded ends the call with nothing
    // sent.
    request.body = encodeJsonBody(body);
    const HttpResponse reply = co_await session.send(std::move(request));
    co_return readServiceReply(path, reply.status, reply.body);
}

// Takes the task by value, so this coroutine owns the running call and needs nothing from the
// client.
Task<std::string> consentIdFrom(Task<Value> call) {
    const Value reply = co_await std::move(call);
    co_return consentIdOf(reply);
}

// Paths start with "/", so a base ending in one would give a double slash. Only one is removed:
// "a/" becomes "a", "a//" becomes "a/", and an empty text stays empty.
std::string withoutTrailingSlash(std::string_view url) {
    if (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url);
}

}  // namespace

LivenessClient::LivenessClient(std::string_view baseURL) : LivenessClient(baseURL, Options{}) {}

LivenessClient::LivenessClient(std::string_view baseURL, Options options)
    : base_(withoutTrailingSlash(baseURL)),
      session_(options.session ? std::move(*options.session) : HttpSession(HttpSessionOptions::standard())),
      timeout_(options.timeout) {}

// The URL is built in its own statement because `path` is moved from in the next one.
Task<Value> LivenessClient::postJSON(std::string path, Value body) const {
    std::string url = base_ + path;
    return postJsonWith(session_, std::move(url), std::move(path), std::move(body), timeout_);
}

Task<std::string> LivenessClient::grantConsent(std::string subjectId, std::vector<std::string> scopes,
                                               std::string channel) const {
    Value body = Value::object();
    body["subject_id"] = std::move(subjectId);
    body["accepted"] = true;
    body["signal_scopes"] = std::move(scopes);
    body["channel"] = std::move(channel);
    return consentIdFrom(postJSON("/v1/consent", std::move(body)));
}

Task<Value> LivenessClient::openRequest(std::string subjectId, std::string consentId,
                                        std::optional<Value> deviceContext, std::string method) const {
    Value body = Value::object();
    body["subject_id"] = std::move(subjectId);
    body["consent_id"] = std::move(consentId);
    body["reason"] = "issuance";
    body["method"] = std::move(method);
    // Without a context the key is left out, not written as null.
    if (deviceContext) body["device_context"] = std::move(*deviceContext);
    return postJSON("/v1/request", std::move(body));
}

Task<Value> LivenessClient::verify(std::string requestId, std::string sessionId, std::string nonce,
                                   std::vector<FrameProof> frames, std::optional<std::vector<std::string>> clientActions,
                                   std::optional<std::string> attestationToken, std::optional<double> gpsLat,
                                   std::optional<double> gpsLon, std::optional<double> gpsAccuracyM,
                                   std::optional<Value> illumination, std::optional<Value> pad,
                                   std::optional<Value> extra) const {
    // This method is not a coroutine, so the exception leaves the call itself, before any task
    // exists to await.
    if (extra && !extra->is_object()) throw std::invalid_argument("verify: extra must be an object");
    Value body = Value::object();
    body["request_id"] = std::move(requestId);
    body["session_id"] = std::move(sessionId);
    body["nonce"] = std::move(nonce);
    Value list = Value::array();
    for (const FrameProof& frame : frames) {
        Value entry = Value::object();
        entry["image_b64"] = frame.imageB64();
        // The key is present in every entry, null when the frame proves no action.
        entry["proves_action"] = frame.provesAction() ? Value(*frame.provesAction()) : Value(nullptr);
        list.push_back(std::move(entry));
    }
    body["frames"] = std::move(list);
    if (clientActions) body["client_actions"] = std::move(*clientActions);
    if (attestationToken) body["attestation_token"] = std::move(*attestationToken);
    // The tests are for presence, not value, so a latitude of 0.0 is sent, and each of the three
    // may come without the others.
    if (gpsLat) body["gps_lat"] = *gpsLat;
    if (gpsLon) body["gps_lon"] = *gpsLon;
    if (gpsAccuracyM) body["gps_accuracy_m"] = *gpsAccuracyM;
    if (illumination) body["illumination"] = std::move(*illumination);
    if (pad) body["pad"] = std::move(*pad);
    if (extra) {
        // Runs last so that these entries win: an `extra` holding "pad" replaces the `pad`
        // argument.
        for (auto& item : extra->items()) body[item.key()] = std::move(item.value());
    }
    return postJSON("/v1/verify", std::move(body));
}

}  // namespace kestrovan
