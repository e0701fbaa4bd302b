/*
 * Gets the challenge configuration from the cache or the service. A fresh entry ends the task
 * before any request is built; otherwise a usable reply is stored and returned, and any other
 * result falls back to whatever entry the cache has.
 */
#include "KestrovanLive/session/ChallengeConfigFetch.h"

#include "KestrovanLive/platform/runtime/CancelScope.h"
#include "KestrovanLive/service/CommonHeaders.h"

#include <exception>
#include <utility>

namespace kestrovan {

std::string challengeConfigURL(const KestrovanConfig& config) {
    return config.baseURL() + std::string(challengeConfigPath);
}

std::string challengeCacheKey(const KestrovanConfig& config) { return challengeConfigURL(config); }

Task<std::optional<ResolvedChallenge>> fetchChallengeConfig(KestrovanConfig config, ChallengeConfigCache& cache,
                                                            HttpSession session) {
    const std::string key = challengeCacheKey(config);
    if (auto fresh = cache.fresh(key)) co_return fresh;

    std::optional<ResolvedChallenge> fetched;
    try {
        HttpRequest request("GET", challengeConfigURL(config));
        request.timeout = challengeConfigTimeout;
        applyCommonHeaders(request);
        const HttpResponse response = co_await session.send(std::move(request));
        if (response.status == 200) {
            fetched = parseChallengeConfig(response.body, config.actionCount(), config.activeIllumination());
        }
    } catch (const Cancelled&) {
        // Cancellation goes on to the awaiting code instead of being answered from the cache.
        throw;
    } catch (const std::exception&) {
        // An unusable URL or a failed transfer: fall back to the cache below.
    }

    if (fetched) {
        // Stores a copy, because `fetched` itself is returned next. Failures never reach this
        // point, so they cannot replace an older usable entry.
        cache.store(key, *fetched);
        co_return fetched;
    }
    co_return cache.any(key);
}

}  // namespace kestrovan
