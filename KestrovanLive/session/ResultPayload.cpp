#include "KestrovanLive/session/ResultPayload.h"

#include "KestrovanLive/session/PrettyJson.h"

#include <utility>

namespace kestrovan {

namespace {

/// Deep enough for any payload the library builds around a service reply.
constexpr std::size_t stripMaxDepth = 512;

Value imageObject(const std::string& image) {
    Value object = Value::object();
    object["image_type"] = std::string(payloadImageType);
    object["image"] = image;
    return object;
}

Value selfieValue(const std::optional<std::string>& selfie) { return selfie ? imageObject(*selfie) : Value(nullptr); }

Value framesValue(const std::vector<std::string>& frames) {
    Value list = Value::array();
    for (const auto& frame : frames) list.push_back(imageObject(frame));
    return list;
}

bool isEmptyRecord(const Value& value) { return !value.is_object() || value.empty(); }

Value objectOrEmpty(const Value& context, const char* key) {
    if (context.is_object()) {
        const auto found = context.find(key);
        if (found != context.end() && found->is_object()) return *found;
    }
    return Value::object();
}

}  // namespace

std::optional<std::string> buildPayloadJSON(const KestrovanResult& result, const PayloadContext& context) {
    Value device = context.lastDevice;
    Value network = context.lastNetwork;
    std::optional<Value> location = context.lastLocation;

    if (result.rawJson()) {
        if (const auto raw = parseJson(*result.rawJson()); raw && raw->is_object()) {
            if (const auto found = raw->find("device"); found != raw->end() && found->is_object()) device = *found;
            if (const auto found = raw->find("network"); found != raw->end() && found->is_object()) network = *found;
            if (const auto found = raw->find("location"); found != raw->end() && !found->is_null()) location = *found;
        }
    }
    if ((isEmptyRecord(device) || isEmptyRecord(network)) && context.deviceContext) {
        const Value fresh = context.deviceContext();
        if (isEmptyRecord(device)) device = objectOrEmpty(fresh, "device");
        if (isEmptyRecord(network)) network = objectOrEmpty(fresh, "network");
    }

    Value payload = Value::object();
    payload["type"] = "liveness";
    payload["outcome"] = result.outcome();
    payload["is_live"] = result.isLive();
    payload["score"] = result.score() ? Value(*result.score()) : Value(nullptr);
    payload["selfie_image"] = selfieValue(result.selfieImageB64());
    payload["liveliness_images"] = framesValue(result.frameImagesB64());
    payload["device"] = isEmptyRecord(device) ? Value(nullptr) : device;
    payload["network"] = isEmptyRecord(network) ? Value(nullptr) : network;
    payload["location"] = location ? *location : Value(nullptr);
    return prettyJson(payload);
}

std::optional<std::string> buildImagesPayloadJSON(const std::optional<std::string>& selfie,
                                                  const std::vector<std::string>& frames,
                                                  const std::optional<std::string>& userId,
                                                  const std::optional<std::string>& requestId) {
    Value payload = Value::object();
    payload["type"] = "liveness";
    if (userId) payload["user_id"] = *userId;
    if (requestId) payload["request_id"] = *requestId;
    payload["selfie_image"] = selfieValue(selfie);
    payload["liveliness_images"] = framesValue(frames);
    return prettyJson(payload);
}

std::string stripImagesFromJSON(std::string_view text) {
    auto parsed = parseJson(text, stripMaxDepth);
    if (!parsed || !parsed->is_object()) return std::string(text);
    Value& payload = *parsed;
    payload.erase("best_face_image");
    if (const auto selfie = payload.find("selfie_image"); selfie != payload.end() && selfie->is_object()) {
        selfie->erase("image");
    }
    if (const auto frames = payload.find("liveliness_images"); frames != payload.end() && frames->is_array()) {
        for (auto& frame : *frames) {
            if (frame.is_object()) frame.erase("image");
        }
    }
    return toJson(payload);
}

}  // namespace kestrovan
