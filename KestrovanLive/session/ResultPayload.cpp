/*
 * Builds the JSON that a delivered result carries or seals. payloadFields is the shared step: it
 * chooses device, network and location and fills the object, which buildPayloadJSON writes as text
 * with images and sealedPayload returns as a sorted value without them. buildImagesPayloadJSON
 * makes the smaller payload without verdict or device data. stripImagesFromJSON starts from a
 * finished text instead, so the image keys it removes must stay the same as those set by the
 * builders.
 */
#include "KestrovanLive/session/ResultPayload.h"

#include "KestrovanLive/session/PrettyJson.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrovan {

namespace {

/// Deep enough for any payload the library builds around a service reply.
constexpr std::size_t stripMaxDepth = 512;

/// Whether the payload's image objects carry their image texts.
enum class Images { withTexts, typeOnly };

Value imageObject(const std::string& image, Images images = Images::withTexts) {
    Value object = Value::object();
    object["image_type"] = std::string(payloadImageType);
    // The key is left out, not set to an empty text, so the object equals what stripImagesFromJSON
    // leaves after erasing "image".
    if (images == Images::withTexts) object["image"] = image;
    return object;
}

Value selfieValue(const std::optional<std::string>& selfie, Images images = Images::withTexts) {
    return selfie ? imageObject(*selfie, images) : Value(nullptr);
}

Value framesValue(const std::vector<std::string>& frames, Images images = Images::withTexts) {
    Value list = Value::array();
    for (const auto& frame : frames) list.push_back(imageObject(frame, images));
    return list;
}

/// A copy of `value` whose maps are built in sorted key order, at every level.
Value sortedCopy(const Value& value) {
    // Arrays keep their element order, because frame order carries meaning; only the objects
    // inside them are sorted.
    if (value.is_array()) {
        Value list = Value::array();
        for (const Value& item : value) list.push_back(sortedCopy(item));
        return list;
    }
    if (!value.is_object()) return value;
    // Pointers into value avoid copying keys and subtrees just to sort them. They stay valid
    // because value is not changed while the copy is built.
    std::vector<std::pair<const std::string*, const Value*>> entries;
    for (auto it = value.begin(); it != value.end(); ++it) entries.emplace_back(&it.key(), &it.value());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    Value object = Value::object();
    for (const auto& [key, item] : entries) object[*key] = sortedCopy(*item);
    return object;
}

// A value that is not an object counts as empty, so a null device leads to the fresh context just
// as {} does.
bool isEmptyRecord(const Value& value) { return !value.is_object() || value.empty(); }

Value objectOrEmpty(const Value& context, const char* key) {
    if (context.is_object()) {
        const auto found = context.find(key);
        if (found != context.end() && found->is_object()) return *found;
    }
    return Value::object();
}

/// The payload's fields as buildPayloadJSON chooses them, in the order they are set.
Value payloadFields(const KestrovanResult& result, const PayloadContext& context, Images images) {
    Value device = context.lastDevice;
    Value network = context.lastNetwork;
    std::optional<Value> location = context.lastLocation;

    if (result.rawJson()) {
        if (const auto raw = parseJson(*result.rawJson()); raw && raw->is_object()) {
            // Records are replaced whole, not merged. A "device" of {} in the raw reply even
            // displaces a filled last device, then counts as empty below and leads to the fresh
            // context.
            if (const auto found = raw->find("device"); found != raw->end() && found->is_object()) device = *found;
            if (const auto found = raw->find("network"); found != raw->end() && found->is_object()) network = *found;
            if (const auto found = raw->find("location"); found != raw->end() && !found->is_null()) location = *found;
        }
    }
    // The context is made at most once and fills only the record that is empty. The location was
    // copied before this call, so a refresh made by it does not change the location used here.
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
    payload["selfie_image"] = selfieValue(result.selfieImageB64(), images);
    payload["liveliness_images"] = framesValue(result.frameImagesB64(), images);
    payload["device"] = isEmptyRecord(device) ? Value(nullptr) : device;
    payload["network"] = isEmptyRecord(network) ? Value(nullptr) : network;
    payload["location"] = location ? *location : Value(nullptr);
    return payload;
}

}  // namespace

std::optional<std::string> buildPayloadJSON(const KestrovanResult& result, const PayloadContext& context) {
    return prettyJson(payloadFields(result, context, Images::withTexts));
}

Value sealedPayload(const KestrovanResult& result, const PayloadContext& context) {
    // payloadFields sets its keys in its own order, "type" first; the sorted copy puts "device"
    // ahead of "type".
    return sortedCopy(payloadFields(result, context, Images::typeOnly));
}

std::optional<std::string> buildImagesPayloadJSON(const std::optional<std::string>& selfie,
                                                  const std::vector<std::string>& frames,
                                                  const std::optional<std::string>& userId,
                                                  const std::optional<std::string>& requestId) {
    Value payload = Value::object();
    payload["type"] = "liveness";
    // A missing identifier leaves its key out, while a missing selfie keeps its key with null.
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
    // Only the "image" key goes, so {"image_type": "image_type_2", "image": "abc"} keeps its type.
    // A null selfie is not an object and stays as it is.
    if (const auto selfie = payload.find("selfie_image"); selfie != payload.end() && selfie->is_object()) {
        selfie->erase("image");
    }
    if (const auto frames = payload.find("liveliness_images"); frames != payload.end() && frames->is_array()) {
        for (auto& frame : *frames) {
            // Entries that are not objects stay in place, so the list keeps its length.
            if (frame.is_object()) frame.erase("image");
        }
    }
    return toJson(payload);
}

}  // namespace kestrovan
