#pragma once
// The JSON payloads a delivered result carries, and the image-free copy that is sealed.

#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/shared/KestrovanResult.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan {

/// The "image_type" of every image in a payload.
inline constexpr std::string_view payloadImageType = "image_type_2";

/// The controller's last device context, for the result payload.
struct PayloadContext {
    /// `lastDevice`.
    Value lastDevice = Value::object();
    /// `lastNetwork`.
    Value lastNetwork = Value::object();
    /// `lastLocation`.
    std::optional<Value> lastLocation;
    /// Makes a fresh device context (and refreshes the controller's "last" fields); called
    /// only when the device or network record is still empty. Null: none is made.
    std::function<Value()> deviceContext;
};

/// The result payload, pretty-printed with sorted keys: "type" "liveness", "outcome",
/// "is_live", "score" (null when absent), "selfie_image" ({"image_type", "image"} or
/// null), "liveliness_images" (one such object per frame), "device", "network" (null when
/// empty) and "location" (null when none). Device, network and location come from
/// `context`, replaced by the result's `rawJson` "device" and "network" when they are
/// objects and its "location" when present and not null; an empty device or network then
/// takes the fresh device context's. None only when the JSON cannot be written.
std::optional<std::string> buildPayloadJSON(const KestrovanResult& result, const PayloadContext& context);

/// The payload the sealed form seals, built as a value without the image texts: what
/// `stripImagesFromJSON` makes of `buildPayloadJSON`'s text, "selfie_image" and every
/// "liveliness_images" entry holding only their "image_type", keys in sorted order at every
/// level. Device, network and location are chosen as `buildPayloadJSON` chooses them.
Value sealedPayload(const KestrovanResult& result, const PayloadContext& context);

/// The images payload, pretty-printed with sorted keys: "type" "liveness", "user_id"
/// and "request_id" (only when given), "selfie_image" (or null) and "liveliness_images".
std::optional<std::string> buildImagesPayloadJSON(const std::optional<std::string>& selfie,
                                                  const std::vector<std::string>& frames,
                                                  const std::optional<std::string>& userId,
                                                  const std::optional<std::string>& requestId);

/// A JSON object text without image data: the top-level "best_face_image" removed, and the
/// "image" key removed from a "selfie_image" object and from every object in a
/// "liveliness_images" array; written compactly. A text that is not a JSON object comes
/// back unchanged. Never fails.
std::string stripImagesFromJSON(std::string_view text);

}  // namespace kestrovan
