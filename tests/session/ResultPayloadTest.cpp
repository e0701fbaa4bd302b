/*
 * Checks the JSON payloads made from a result: the full text, the same content as a value without
 * images, the images-only text, and the stripping of images from a given text. Outcome, score and
 * images come from the result, while device, network and location are looked up in the service's
 * reply, then in the last records, and for an empty device or network in a freshly made device
 * context. One test ties the paths together by requiring that building without images equals
 * building the full text and stripping it.
 */
#include "KestrovanLive/session/ResultPayload.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrovan {
namespace {

// Exposes the fields that the tests vary. The raw JSON plays the service's reply, whose device,
// network and location can replace those of the context.
KestrovanResult resultWith(std::optional<std::int64_t> score, std::optional<std::string> selfie,
                           std::vector<std::string> frames, std::optional<std::string> rawJson = std::nullopt) {
    return KestrovanResult("live", true, score, std::move(selfie), std::move(frames), std::nullopt,
                           std::move(rawJson), "high", std::nullopt, std::nullopt, "subject", "req");
}

// A failure without score, images or a service reply, so device, network and location can come
// from nowhere but the context.
KestrovanResult failResult() {
    return KestrovanResult("error", false, std::nullopt, std::nullopt, {}, "timeout", std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Returns a value, so gtest's fatal ASSERT macros cannot be used here. A missing or unparseable
// text is recorded as a failure and a null value is returned, which avoids dereferencing an empty
// optional.
Value parsed(const std::optional<std::string>& text) {
    EXPECT_TRUE(text);
    auto value = text ? parseJson(*text) : std::nullopt;
    EXPECT_TRUE(value) << text.value_or("");
    return value ? *value : Value();
}

// Gives the keys in the order the value holds them and does not sort, so that a caller can check
// the order itself.
std::vector<std::string> keysOf(const Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(PayloadJSON, KeysAreSortedAndComplete) {
    PayloadContext context;
    context.lastDevice = {{"platform", "linux"}};
    context.lastNetwork = {{"online", true}};
    context.lastLocation = Value{{"lat", 1.5}, {"lng", 2.5}, {"accuracy_m", 10.0}};
    const auto text = buildPayloadJSON(resultWith(87, "SELFIE", {"F1", "F2"}), context);
    const Value payload = parsed(text);
    // Parsing keeps the text's order, so this checks the written order too.
    EXPECT_EQ(keysOf(payload), (std::vector<std::string>{"device", "is_live", "liveliness_images", "location",
                                                         "network", "outcome", "score", "selfie_image", "type"}));
    // The payload text is spread over several lines, whereas the stripped form further down must
    // fit on one.
    EXPECT_NE(text->find('\n'), std::string::npos);
    EXPECT_EQ(payload["type"], "liveness");
    EXPECT_EQ(payload["outcome"], "live");
    EXPECT_EQ(payload["is_live"], true);
    EXPECT_EQ(payload["score"], 87);
    // Compared as text, so the order of the inner keys is fixed as well.
    EXPECT_EQ(toJson(payload["selfie_image"]), R"({"image":"SELFIE","image_type":"image_type_2"})");
    EXPECT_EQ(toJson(payload["liveliness_images"]),
              R"([{"image":"F1","image_type":"image_type_2"},{"image":"F2","image_type":"image_type_2"}])");
    EXPECT_EQ(payload["device"], context.lastDevice);
    EXPECT_EQ(payload["network"], context.lastNetwork);
    EXPECT_EQ(payload["location"]["accuracy_m"], 10.0);
}

TEST(PayloadJSON, FailResultHasNullsAndAnEmptyList) {
    // Missing values keep their keys and are written as null, except the frames, which become an
    // empty list. The context has neither records nor a function to make fresh ones, so device and
    // network end as null too.
    const Value payload = parsed(buildPayloadJSON(failResult(), PayloadContext{}));
    EXPECT_TRUE(payload["score"].is_null());
    EXPECT_TRUE(payload["selfie_image"].is_null());
    EXPECT_EQ(payload["liveliness_images"], Value::array());
    EXPECT_TRUE(payload["device"].is_null());
    EXPECT_TRUE(payload["network"].is_null());
    EXPECT_TRUE(payload["location"].is_null());
    EXPECT_EQ(payload["is_live"], false);
}

TEST(PayloadJSON, ServiceReplyOverridesTheLastContext) {
    struct Case {
        const char* what;
        std::optional<std::string> rawJson;
        Value device;
        Value network;
        Value location;
    };
    const Value lastDevice = {{"model", "last"}};
    const Value lastNetwork = {{"online", false}};
    const Value lastLocation = {{"lat", 1.0}};
    // Device and network are replaced when the reply holds an object under that key; a string, a
    // list or null leaves the last record in place. Location is looser and takes any value but
    // null, even plain text. A reply that does not parse, or whose top level is not an object,
    // changes nothing.
    const Case cases[] = {
        {"no reply", std::nullopt, lastDevice, lastNetwork, lastLocation},
        {"objects replace", R"({"device":{"model":"svc"},"network":{"online":true},"location":{"lat":9}})",
         Value{{"model", "svc"}}, Value{{"online", true}}, Value{{"lat", 9}}},
        {"non-objects do not", R"({"device":"x","network":[1],"location":null})", lastDevice, lastNetwork,
         lastLocation},
        {"any location but null replaces", R"({"location":"somewhere"})", lastDevice, lastNetwork, "somewhere"},
        {"an empty service device replaces too", R"({"device":{}})", Value::object(), lastNetwork, lastLocation},
        {"unparseable reply", "{not json", lastDevice, lastNetwork, lastLocation},
        {"reply not an object", R"([{"device":{"model":"svc"}}])", lastDevice, lastNetwork, lastLocation},
    };
    for (const auto& c : cases) {
        PayloadContext context;
        context.lastDevice = lastDevice;
        context.lastNetwork = lastNetwork;
        context.lastLocation = lastLocation;
        const Value payload = parsed(buildPayloadJSON(resultWith(50, std::nullopt, {}, c.rawJson), context));
        // An empty object from the service first displaces the last record and is then written as
        // null. For the reply {"device":{}} the payload therefore has a null device, not
        // {"model":"last"}.
        EXPECT_EQ(payload["device"], c.device.empty() ? Value(nullptr) : c.device) << c.what;
        EXPECT_EQ(payload["network"], c.network) << c.what;
        EXPECT_EQ(payload["location"], c.location) << c.what;
    }
}

TEST(PayloadJSON, EmptyRecordsTakeAFreshDeviceContext) {
    int calls = 0;
    PayloadContext context;
    context.lastNetwork = {{"online", true}};
    // Counts its calls, so the test can tell whether a fresh context was made as well as what was
    // taken from it.
    context.deviceContext = [&] {
        ++calls;
        return Value{{"device", {{"model", "fresh"}}},
                     {"network", {{"online", false}}},
                     {"location", {{"lat", 3.0}}}};
    };
    const Value payload = parsed(buildPayloadJSON(failResult(), context));
    // The device record is empty, which is enough to ask for a fresh context, and one call serves
    // the whole payload.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(payload["device"], (Value{{"model", "fresh"}}));
    EXPECT_EQ(payload["network"], (Value{{"online", true}}));  // not empty: kept
    EXPECT_TRUE(payload["location"].is_null());                // never taken from the fresh context

    // Now neither device nor network is empty. The location still is, but that alone must not
    // trigger a call.
    context.lastDevice = {{"model", "last"}};
    parsed(buildPayloadJSON(failResult(), context));
    EXPECT_EQ(calls, 1);  // nothing empty: no fresh context

    PayloadContext bare;
    // A fresh device that is not an object is ignored and a network it does not offer stays
    // missing, so both are written as null.
    bare.deviceContext = [] { return Value{{"device", "not an object"}}; };
    const Value fallback = parsed(buildPayloadJSON(failResult(), bare));
    EXPECT_TRUE(fallback["device"].is_null());
    EXPECT_TRUE(fallback["network"].is_null());
}

// The sealed form builds its payload once, as a value: it must be exactly what stripping
// the images from the payload text and reading it back gives.
TEST(SealedPayload, IsThePayloadTextWithoutItsImages) {
    struct Case {
        const char* what;
        KestrovanResult result;
        PayloadContext context;
    };
    PayloadContext last;
    // The keys are deliberately out of order, also inside the nested objects, so both ways of
    // building have to sort at every depth and write whole and fractional numbers alike.
    last.lastDevice = {{"platform", "linux"}, {"os", "Debian"}, {"model", "x"}, {"cores", 8}, {"ratio", 1.25}};
    last.lastNetwork = {{"online", true}, {"type", "ethernet"}, {"nested", {{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}}};
    last.lastLocation = Value{{"lng", 2.5}, {"lat", 1.5}, {"accuracy_m", 10.0}};
    PayloadContext fresh;
    // Lists the network before the device and leaves the last records empty, so both have to be
    // picked out by key.
    fresh.deviceContext = [] { return Value{{"network", {{"online", false}}}, {"device", {{"model", "fresh"}}}}; };
    PayloadContext unicode;
    // Covers quotes, a line break, accented UTF-8 text and a byte that is not valid UTF-8. The
    // keys test sorting too: in byte order Z comes before bad and model, and the accented key
    // comes last.
    unicode.lastDevice = {{"model", "caf\xC3\xA9 \"quoted\"\n"}, {"\xC3\xA9", 1}, {"Z", 2}, {"bad", "\xff"}};
    // Has an unrelated key, nested keys out of order, a negative zero and a list as location,
    // which replaces the last one because it is not null.
    const std::string reply =
        R"({"zeta":1,"device":{"model":"svc","b":[3,{"k":0.1,"a":-0.0}]},"network":{"online":true},"location":[1,2]})";
    const Case cases[] = {
        {"verdict with images", resultWith(87, "SELFIE", {"F1", "F2", "F3"}), last},
        {"no selfie, no frames, no score", resultWith(std::nullopt, std::nullopt, {}), last},
        {"reply replaces the context", resultWith(50, "S", {"F"}, reply), last},
        {"fresh device context", failResult(), fresh},
        {"texts that need escaping", resultWith(1, "S", {"F"}), unicode},
    };
    for (const auto& c : cases) {
        // Comparing the written texts instead of the values makes key order, number format and
        // escaping count. A change to one of the two paths has to be matched in the other.
        EXPECT_EQ(toJson(sealedPayload(c.result, c.context)), stripImagesFromJSON(*buildPayloadJSON(c.result, c.context)))
            << c.what;
    }
}

TEST(ImagesPayloadJSON, IdentifiersOnlyWhenGiven) {
    // An empty user id counts as given and is written as "". The key is left out when there is no
    // value at all.
    const Value full = parsed(buildImagesPayloadJSON("S", {"F"}, "", "req-1"));
    EXPECT_EQ(keysOf(full),
              (std::vector<std::string>{"liveliness_images", "request_id", "selfie_image", "type", "user_id"}));
    EXPECT_EQ(full["user_id"], "");
    EXPECT_EQ(full["request_id"], "req-1");
    EXPECT_EQ(full["type"], "liveness");
    EXPECT_EQ(full["selfie_image"]["image"], "S");
    EXPECT_EQ(full["liveliness_images"][0]["image_type"], "image_type_2");

    // The identifiers disappear when absent, but the selfie and the frames keep their keys, as
    // null and as an empty list.
    const Value bare = parsed(buildImagesPayloadJSON(std::nullopt, {}, std::nullopt, std::nullopt));
    EXPECT_EQ(keysOf(bare), (std::vector<std::string>{"liveliness_images", "selfie_image", "type"}));
    EXPECT_TRUE(bare["selfie_image"].is_null());
    EXPECT_EQ(bare["liveliness_images"], Value::array());
}

TEST(StripImagesFromJSON, Cases) {
    struct Case {
        const char* what;
        const char* input;
        std::optional<Value> expected;  // none: the input comes back unchanged
    };
    // The whole best_face_image entry goes, and the image key is removed inside the selfie and
    // inside frames that are objects. Frames of another kind, and image keys elsewhere such as
    // under device, are left alone. A frame that had nothing but its image stays as an empty
    // object, so the number of frames does not change.
    const Case cases[] = {
        {"payload",
         R"({"best_face_image":"B","selfie_image":{"image":"S","image_type":"image_type_2"},
             "liveliness_images":[{"image":"F","image_type":"image_type_2"},{"image_type":"x"}],"score":5})",
         Value{{"selfie_image", {{"image_type", "image_type_2"}}},
               {"liveliness_images", {{{"image_type", "image_type_2"}}, {{"image_type", "x"}}}},
               {"score", 5}}},
        {"null selfie kept", R"({"selfie_image":null,"liveliness_images":[]})",
         Value{{"selfie_image", nullptr}, {"liveliness_images", Value::array()}}},
        {"non-object frames stay", R"({"liveliness_images":["F",{"image":"G"}]})",
         Value{{"liveliness_images", {"F", Value::object()}}}},
        {"nested image keys stay", R"({"device":{"image":"D"}})", Value{{"device", {{"image", "D"}}}}},
        {"not JSON", "{broken", std::nullopt},
        {"not an object", R"(["image"])", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string out = stripImagesFromJSON(c.input);
        // Text that is not a JSON object has to come back exactly as it went in, the empty text
        // included.
        if (!c.expected) {
            EXPECT_EQ(out, c.input) << c.what;
            continue;
        }
        // The first input contains a line break between its keys, so this also shows that the text
        // is written anew and not cut out of the input.
        EXPECT_EQ(out.find('\n'), std::string::npos) << c.what;
        const auto value = parseJson(out);
        ASSERT_TRUE(value) << c.what;
        EXPECT_EQ(nlohmann::json(*value), nlohmann::json(*c.expected)) << c.what;  // order-free comparison
    }
}

}  // namespace
}  // namespace kestrovan
