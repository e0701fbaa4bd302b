/*
 * Stamps a request with the library version and, when it fits in a header line, the host
 * application's identifier.
 */
#include "KestrovanLive/service/CommonHeaders.h"

#include "KestrovanLive/platform/host/HostBundle.h"

namespace kestrovan {

void applyCommonHeaders(HttpRequest& request) {
    request.setHeader(versionHeader, libraryVersion);
    const std::string identifier = HostBundle::main()->bundleIdentifier();
    if (!identifier.empty() && isHttpHeaderValue(identifier)) request.setHeader(applicationHeader, identifier);
}

}  // namespace kestrovan
