#pragma once
// The header fields every request of the library to the verification service carries.

#include "KestrovanLive/platform/http/HttpRequest.h"

#include <string_view>

namespace kestrovan {

/// The library version the service sees (a protocol text: sent exactly as written).
inline constexpr std::string_view libraryVersion = "ios-2.0.0-beta.69";
/// Header of the library version.
inline constexpr std::string_view versionHeader = "X-Kestrovan-SDK";
/// Header of the host application's identifier.
inline constexpr std::string_view applicationHeader = "X-Kestrovan-App";

/// Sets, in this order, "X-Kestrovan-SDK" = `libraryVersion` (always) and
/// "X-Kestrovan-App" = the host's bundle identifier, read from `HostBundle::main()` at
/// each call, when it is not empty (as it is, untrimmed). An identifier with control
/// characters could not be sent as one header line and is left out.
void applyCommonHeaders(HttpRequest& request);

}  // namespace kestrovan
