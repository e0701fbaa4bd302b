/*
 * Fixes key order and indentation, so equal values give equal text.
 */
#include "KestrovanLive/session/PrettyJson.h"

#include "KestrovanLive/platform/value/JsonWriter.h"

namespace kestrovan {

std::string prettyJson(const Value& value) { return writeJson(value, KeyOrder::sorted, 2); }

}  // namespace kestrovan
