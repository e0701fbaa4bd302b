/*
 * Keeps configurations in a locked map with their storage times and answers lookups with copies,
 * so no caller holds a reference into the map. `fresh` applies the age limit, while `any` ignores
 * it and serves as a fallback.
 */
#include "KestrovanLive/session/ChallengeConfigCache.h"

#include <chrono>
#include <utility>

namespace kestrovan {

ChallengeConfigCache::ChallengeConfigCache(Clock nowMs) : nowMs_(std::move(nowMs)) {}

ChallengeConfigCache& ChallengeConfigCache::shared() {
    static ChallengeConfigCache cache;
    return cache;
}

std::uint64_t ChallengeConfigCache::now() const {
    if (nowMs_) return nowMs_();
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::optional<ResolvedChallenge> ChallengeConfigCache::fresh(const std::string& key) const {
    // The clock is read before locking, so a clock supplied by the caller never runs under
    // `lock_`.
    const std::uint64_t nowMs = now();
    std::lock_guard guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    // Without the comparison, an entry stored at 5000 and read at 4000 would wrap to a huge
    // unsigned age. An age of exactly 1,800,000 ms is still fresh.
    const std::uint64_t age = nowMs > found->second.storedMs ? nowMs - found->second.storedMs : 0;
    if (age > freshForMs) return std::nullopt;
    return found->second.config;
}

std::optional<ResolvedChallenge> ChallengeConfigCache::any(const std::string& key) const {
    std::lock_guard guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second.config;
}

void ChallengeConfigCache::store(const std::string& key, ResolvedChallenge config) {
    const std::uint64_t nowMs = now();
    std::lock_guard guard(lock_);
    entries_.insert_or_assign(key, Entry{std::move(config), nowMs});
}

}  // namespace kestrovan
