/*
 * Turns a status and body into a value, a key or an exception, and turns a request value into JSON
 * text, without doing any transfer itself. The status is tested before the body is parsed, so a
 * refused call is reported by its status even when its body is not JSON. Service calls fail by
 * throwing, while key replies fail by returning none. Both parse under the same depth limit.
 */
#include "KestrovanLive/service/ServiceReplies.h"

#include "KestrovanLive/service/ServiceError.h"
#include "KestrovanLive/shared/UnicodeText.h"

#include <cmath>
#include <vector>

namespace kestrovan {

namespace {

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = decodeUtf8(text, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

// The pointer refers into `object`, so it is valid only while that value lives unchanged; a
// missing key and a value that is not text both give null.
const std::string* textAt(const Value& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

}  // namespace

std::string serviceErrorDescription(std::string_view path, int status, std::string_view body) {
    const std::string_view head = body.substr(0, serviceErrorBodyLimit);
    std::string description(path);
    description += " -> ";
    description += std::to_string(status);
    description += ": ";
    // The cut at the limit may split a character: with a two-byte character at offsets 299 and
    // 300, `head` ends in a lone lead byte, fails the check and is left out whole.
    if (isValidUtf8(head)) description += head;
    return description;
}

Value readServiceReply(std::string_view path, int status, std::string_view body) {
    if (status < 200 || status > 299) throw ServiceError(status, serviceErrorDescription(path, status, body));
    auto parsed = parseJson(body, replyMaxDepth);
    if (!parsed) throw ReplyParseError(std::string(path) + ": the reply is not JSON");
    // Lists, numbers and null are accepted as replies without fields, so `consentIdOf` then gives
    // "".
    if (!parsed->is_object()) return Value::object();
    return std::move(*parsed);
}

std::string consentIdOf(const Value& reply) {
    if (!reply.is_object()) return {};
    const std::string* id = textAt(reply, "consent_id");
    return id ? *id : std::string();
}

std::optional<ResolvedEncKey> readKeyReply(int status, std::string_view body, bool sessionKey) {
    if (status != 200) return std::nullopt;
    const auto reply = parseJson(body, replyMaxDepth);
    if (!reply || !reply->is_object()) return std::nullopt;
    const std::string* keyId = textAt(*reply, "keyId");
    const std::string* publicKey = textAt(*reply, "publicKey");
    const std::string* sessionId = sessionKey ? textAt(*reply, "sessionId") : nullptr;
    // `sessionId` is also null when no session key was asked for, so its absence counts only with
    // `sessionKey`.
    if (!keyId || !publicKey || (sessionKey && !sessionId)) return std::nullopt;

    ResolvedEncKey key{*keyId, *publicKey, {}, sessionId ? *sessionId : std::string()};
    const std::string* stated = nullptr;
    if (const auto algorithm = reply->find("algorithm"); algorithm != reply->end() && algorithm->is_object()) {
        stated = textAt(*algorithm, "keyExchange");
    }
    key.keyExchange = stated ? *stated : keyExchangeFor(key.spkiB64);
    return key;
}

std::string encodeJsonBody(const Value& body) {
    // An explicit stack keeps this walk from recursing however deep the body nests. It holds
    // pointers into `body`, which stays unchanged meanwhile.
    std::vector<const Value*> pending;
    pending.reserve(64);  // a request body's values waiting at once, without regrowing
    pending.push_back(&body);
    while (!pending.empty()) {
        const Value* value = pending.back();
        pending.pop_back();
        if (value->is_binary()) throw BodyEncodingError("binary data cannot be sent as JSON");
        // Checked before writing because nlohmann's own dump writes such numbers as null instead
        // of failing.
        if (value->is_number_float() && !std::isfinite(value->get<double>())) {
            throw BodyEncodingError("a number that is not finite cannot be sent as JSON");
        }
        // Through the containers' own storage, which is quicker than nlohmann's iterators.
        if (value->is_object()) {
            for (const auto& entry : value->get_ref<const Value::object_t&>()) pending.push_back(&entry.second);
        } else if (value->is_array()) {
            for (const Value& child : value->get_ref<const Value::array_t&>()) pending.push_back(&child);
        }
    }
    return toJson(body);
}

}  // namespace kestrovan
