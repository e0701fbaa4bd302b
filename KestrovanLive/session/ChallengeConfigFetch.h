#pragma once
// Fetching the challenge configuration from the verification service, through the cache.

#include "KestrovanLive/platform/http/HttpSession.h"
#include "KestrovanLive/platform/runtime/Task.h"
#include "KestrovanLive/session/ChallengeConfigCache.h"
#include "KestrovanLive/session/ResolvedChallenge.h"
#include "KestrovanLive/shared/KestrovanConfig.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovan {

/// Path of the endpoint, appended to the base URL exactly as configured.
inline constexpr std::string_view challengeConfigPath = "/v1/sdk/challenge-config";

/// Idle time-out of the request (HttpRequest::timeout).
inline constexpr std::chrono::seconds challengeConfigTimeout{6};

/// The endpoint's URL: the configuration's base URL followed by the path (a trailing "/"
/// of the base URL is kept, giving "//v1").
std::string challengeConfigURL(const KestrovanConfig& config);

/// The cache key of a configuration: the endpoint's URL. The reply depends on nothing
/// else a controller sends (the common headers are the same for the whole process).
std::string challengeCacheKey(const KestrovanConfig& config);

/// The challenge configuration for `config`: a fresh cache entry without a request;
/// otherwise a GET of the endpoint (common headers, 6 s time-out) whose status-200 reply
/// is read by `parseChallengeConfig` and stored; when anything fails (no URL, transport,
/// other status, unusable body), the cached entry however old, or none. Throws only
/// `Cancelled`. `cache` must outlive the task.
Task<std::optional<ResolvedChallenge>> fetchChallengeConfig(KestrovanConfig config,
                                                            ChallengeConfigCache& cache = ChallengeConfigCache::shared(),
                                                            HttpSession session = HttpSession::shared());

}  // namespace kestrovan
