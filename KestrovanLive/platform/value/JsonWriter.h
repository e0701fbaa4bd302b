#pragma once
// Writing a Value as JSON text, fast for bodies that carry large base64 strings.

#include "KestrovanLive/platform/value/Value.h"

#include <string>

namespace kestrovan {

/// The JSON text of `value`, byte for byte what nlohmann::json writes for it (dump with
/// this indent, ' ' as the indent character, no ASCII escaping, invalid UTF-8 replaced with
/// U+FFFD): compact when `indent` is negative, else one entry per line, indented by
/// `indent` spaces per level. Maps in the order they were built, or with their keys sorted
/// (byte order) at every level, without copying the value to sort it.
///
/// Texts with nothing to escape (printable ASCII without '"' and '\') are copied as they
/// are, so printing a body is close to copying its bytes; only the other texts and the
/// floating-point numbers go through nlohmann::json's own writer.
std::string writeJson(const Value& value, KeyOrder order, int indent = -1);

}  // namespace kestrovan
