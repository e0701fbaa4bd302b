#pragma once
// The JSON text form of the result payloads and of the service reply handed to the host.

#include "KestrovanLive/platform/value/Value.h"

#include <string>

namespace kestrovan {

/// `value` indented by two spaces per level, map keys sorted (byte order) at every level.
/// Invalid UTF-8 in texts is replaced with U+FFFD, so writing never fails.
std::string prettyJson(const Value& value);

}  // namespace kestrovan
