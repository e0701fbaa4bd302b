#pragma once
// The dynamically typed value that crosses the library's edges: host dictionaries,
// service bodies and replies, the device context, the camera description.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovan {

/// Null, Boolean, integer, floating-point number, text, list, or map with text keys.
/// Maps keep insertion order, so a body built field by field serialises in that order.
using Value = nlohmann::ordered_json;

enum class KeyOrder {
    asBuilt,  ///< map entries in the order they were inserted
    sorted,   ///< map entries sorted by key (byte order), at every level
};

/// Compact JSON text (no spaces, no line breaks). Invalid UTF-8 in texts is replaced
/// with U+FFFD rather than failing.
std::string toJson(const Value& value, KeyOrder order = KeyOrder::asBuilt);

/// Parses one JSON text. Malformed text, trailing garbage or nesting deeper than
/// `maxDepth` levels of lists and maps gives no value.
std::optional<Value> parseJson(std::string_view text, std::size_t maxDepth = 64);

}  // namespace kestrovan
