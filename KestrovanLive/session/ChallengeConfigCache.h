#pragma once
// The process-wide cache of challenge configurations, by cache key.

#include "KestrovanLive/session/ResolvedChallenge.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kestrovan {

/// Configurations by cache key, each with the wall-clock time it was stored. Entries are
/// never removed; storing under a key replaces its entry. Any thread (one lock).
class ChallengeConfigCache {
public:
    /// Wall-clock milliseconds since the Unix epoch.
    using Clock = std::function<std::uint64_t()>;

    /// An entry stored at most this long ago is fresh: 30 minutes.
    static constexpr std::uint64_t freshForMs = 30 * 60 * 1000;

    /// An empty cache reading the time from `nowMs` (null: the system's wall clock).
    explicit ChallengeConfigCache(Clock nowMs = nullptr);

    ChallengeConfigCache(const ChallengeConfigCache&) = delete;
    ChallengeConfigCache& operator=(const ChallengeConfigCache&) = delete;

    /// The cache every controller of the process shares, on the system's wall clock.
    static ChallengeConfigCache& shared();

    /// The entry of `key` when it was stored at most `freshForMs` ago (an entry stored
    /// "in the future", after the clock went back, counts as just stored); else none.
    std::optional<ResolvedChallenge> fresh(const std::string& key) const;

    /// The entry of `key`, however old; none when there is none.
    std::optional<ResolvedChallenge> any(const std::string& key) const;

    /// Stores `config` under `key` with the time now, replacing any older entry.
    void store(const std::string& key, ResolvedChallenge config);

private:
    struct Entry {
        ResolvedChallenge config;
        std::uint64_t storedMs = 0;
    };

    std::uint64_t now() const;

    Clock nowMs_;
    mutable std::mutex lock_;
    std::map<std::string, Entry> entries_;
};

}  // namespace kestrovan
