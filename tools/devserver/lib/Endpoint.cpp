/*
 * Maps each endpoint to its path, HTTP method and command-line name, and a name back to its
 * endpoint. The functions keep no state, and the reverse lookup compares against endpointName, so
 * a name is spelled in one place.
 */
#include "tools/devserver/lib/Endpoint.h"

namespace kestrovan::devserver {

std::string_view endpointPath(Endpoint endpoint) {
    switch (endpoint) {
        case Endpoint::consent: return "/v1/consent";
        case Endpoint::request: return "/v1/request";
        case Endpoint::verify: return "/v1/verify";
        case Endpoint::session: return "/v1/sdk/session";
        case Endpoint::publicKey: return "/v1/sdk/public-key";
        case Endpoint::challengeConfig: return "/v1/sdk/challenge-config";
        case Endpoint::clientLog: return "/v1/clientlog";
        // There is no default label, so a compiler that checks switches over enums can point out
        // an enumerator missing here.
        case Endpoint::unknown: break;
    }
    return "";
}

std::string_view endpointMethod(Endpoint endpoint) {
    return endpoint == Endpoint::publicKey || endpoint == Endpoint::challengeConfig ? "GET" : "POST";
}

std::string_view endpointName(Endpoint endpoint) {
    switch (endpoint) {
        case Endpoint::consent: return "consent";
        case Endpoint::request: return "request";
        case Endpoint::verify: return "verify";
        case Endpoint::session: return "session";
        case Endpoint::publicKey: return "public-key";
        case Endpoint::challengeConfig: return "challenge-config";
        case Endpoint::clientLog: return "clientlog";
        case Endpoint::unknown: break;
    }
    return "unknown";
}

// Searches servedEndpoints, which leaves out Endpoint::unknown, so the text "unknown" gives
// nullopt. The match is exact and case-sensitive.
std::optional<Endpoint> endpointFromName(std::string_view name) {
    for (const Endpoint endpoint : servedEndpoints) {
        if (endpointName(endpoint) == name) {
            return endpoint;
        }
    }
    return std::nullopt;
}

}  // namespace kestrovan::devserver
