#pragma once
// The service's endpoints, their paths and their short names on the command line.

#include <array>
#include <optional>
#include <string_view>

namespace kestrovan::devserver {

/// One endpoint of the service; `unknown` stands for any other path.
enum class Endpoint {
    consent,          ///< POST "/v1/consent"
    request,          ///< POST "/v1/request"
    verify,           ///< POST "/v1/verify"
    session,          ///< POST "/v1/sdk/session"
    publicKey,        ///< GET "/v1/sdk/public-key"
    challengeConfig,  ///< GET "/v1/sdk/challenge-config"
    clientLog,        ///< POST "/v1/clientlog"
    unknown,          ///< a path the service does not serve (answered 404)
};

/// Every served endpoint, in the order above.
inline constexpr std::array<Endpoint, 7> servedEndpoints = {
    Endpoint::consent, Endpoint::request,         Endpoint::verify,    Endpoint::session,
    Endpoint::publicKey, Endpoint::challengeConfig, Endpoint::clientLog,
};

/// The path ("/v1/verify"); "" for unknown.
std::string_view endpointPath(Endpoint endpoint);

/// The HTTP method the endpoint serves ("GET" or "POST").
std::string_view endpointMethod(Endpoint endpoint);

/// The command-line name: "consent", "request", "verify", "session", "public-key",
/// "challenge-config", "clientlog"; "unknown" for unknown.
std::string_view endpointName(Endpoint endpoint);

/// The endpoint of a command-line name, if any.
std::optional<Endpoint> endpointFromName(std::string_view name);

}  // namespace kestrovan::devserver
