/*
 * Turns one session result into a report for display and logging, and summarises the verdict the
 * in-process service reached. A report starts in `reportResult`, which builds the dictionary and,
 * depending on the delivery form, tries to read the payload. `json` and `printed` then render the
 * stored report without opening anything again. Both pass values through `shortened`, `printed`
 * only when `full` is false. `serviceVerdict` stands apart and reads just what the server has
 * received and decided.
 */
#include "examples/common/ResultReport.h"

#include "KestrovanLive/shared/DictionaryBridge.h"
#include "tools/devserver/lib/DevServer.h"

#include <exception>

namespace kestrovan::examples {

// Recurses through objects and arrays into a new value, so the input and its keys stay as they
// are. A text of size 120 passes whole; one of 121 becomes its first 40 plus "... (121
// characters)".
Value shortened(const Value& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.size() <= 120) return value;
        return text.substr(0, 40) + "... (" + std::to_string(text.size()) + " characters)";
    }
    if (value.is_object()) {
        Value out = Value::object();
        for (const auto& [key, item] : value.items()) out[key] = shortened(item);
        return out;
    }
    if (value.is_array()) {
        Value out = Value::array();
        for (const Value& item : value) out.push_back(shortened(item));
        return out;
    }
    return value;
}

std::string titledJson(const std::string& title, const Value& value, bool full) {
    return "\n== " + title + "\n" + (full ? value : shortened(value)).dump(2);
}

const char* formName(DeliveryForm form) {
    switch (form) {
        case DeliveryForm::sealed: return "sealed";
        case DeliveryForm::imagesOnly: return "images-only";
        case DeliveryForm::plain: return "plain";
    }
    // Reached only when `form` holds a value outside the three enumerators.
    return "?";
}

// Sets at most one of `opened`, `openError` and `imagesPayload`. A plain result, or one without
// the payload its form calls for, leaves all three empty.
ResultReport reportResult(const KestrovanResult& result, DeliveryForm form, const devserver::DevServer& opener) {
    ResultReport report;
    report.form = form;
    report.dictionary = DictionaryBridge::resultDict(result);
    if (form == DeliveryForm::sealed && result.encryptedPayload()) {
        try {
            const devserver::OpenedEnvelope envelope = opener.openEnvelope(*result.encryptedPayload());
            // `printed` reads these keys back by name and type, so change both together. A
            // plaintext that did not parse as JSON is kept as raw text.
            report.opened = Value{{"version", envelope.version},
                                  {"algorithm", envelope.algorithm},
                                  {"key_id", envelope.keyId},
                                  {"session_id", envelope.sessionId},
                                  {"plaintext", envelope.json.is_null() ? Value(envelope.plaintext) : envelope.json}};
        } catch (const std::exception& e) {
            report.openError = e.what();
        }
    } else if (form == DeliveryForm::imagesOnly && result.payloadJson()) {
        const auto payload = parseJson(*result.payloadJson());
        // A payload that does not parse is still reported, as a plain string.
        report.imagesPayload = payload ? *payload : Value(*result.payloadJson());
    }
    return report;
}

std::optional<Value> serviceVerdict(const devserver::DevServer& server) {
    const auto verifies = server.received().of(devserver::Endpoint::verify);
    // Only the latest verification counts. An earlier one is not tried when the last has no JSON
    // body.
    if (verifies.empty() || !verifies.back().json) return std::nullopt;
    const Value& body = *verifies.back().json;
    const auto verdict = server.service().verificationOf(body.value("request_id", ""));
    if (!verdict) return std::nullopt;
    Value summary = Value::object();
    // Copies just the fields the verdict has, so an absent one stays absent instead of showing as
    // null.
    for (const char* key : {"outcome", "score", "reasons", "checks"}) {
        if (verdict->contains(key)) summary[key] = (*verdict)[key];
    }
    summary["frames_sent"] = body.contains("frames") ? body["frames"].size() : 0;
    if (body.contains("frame_integrity")) summary["frame_integrity_sent"] = body["frame_integrity"];
    if (body.contains("video_b64")) summary["clip_sent"] = shortened(body["video_b64"]);
    return summary;
}

Value ResultReport::json() const {
    Value out = {{"form", formName(form)}, {"dictionary", shortened(dictionary)}};
    if (opened) out["opened_envelope"] = shortened(*opened);
    if (openError) out["open_error"] = *openError;
    if (imagesPayload) out["images_payload"] = shortened(*imagesPayload);
    return out;
}

std::vector<std::string> ResultReport::printed(bool full) const {
    std::vector<std::string> blocks{titledJson("result dictionary", dictionary, full)};
    if (opened) {
        const Value& o = *opened;
        blocks.push_back("\nThe envelope opens with the reference service's key: v" +
                         std::to_string(o["version"].get<int>()) + ", " + o["algorithm"].get<std::string>() + ", key " +
                         o["key_id"].get<std::string>());
        blocks.push_back(titledJson("opened envelope", o["plaintext"], full));
    } else if (openError) {
        blocks.push_back("\nThe envelope does not open with the reference service's keys: " + *openError);
    } else if (imagesPayload) {
        blocks.push_back(titledJson("images payload", *imagesPayload, full));
    }
    return blocks;
}

}  // namespace kestrovan::examples
