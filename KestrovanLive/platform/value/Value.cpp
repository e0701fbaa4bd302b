/*
 * Connects values and JSON text: writing goes to the shared writer in its compact form, and
 * parsing reports failure as an empty optional.
 */
#include "KestrovanLive/platform/value/Value.h"

#include "KestrovanLive/platform/value/JsonWriter.h"

namespace kestrovan {

std::string toJson(const Value& value, KeyOrder order) { return writeJson(value, order); }

std::optional<Value> parseJson(std::string_view text, std::size_t maxDepth) {
    bool tooDeep = false;
    auto limit = [&](int depth, nlohmann::json::parse_event_t, Value&) {
        if (static_cast<std::size_t>(depth) >= maxDepth) tooDeep = true;
        return !tooDeep;
    };
    Value parsed = Value::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
    // Returning false from the callback only drops elements, so tooDeep is what rejects the whole
    // text.
    if (tooDeep || parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace kestrovan
