#pragma once
// The saved copy of the service's published result key: one entry of the key-value store
// under "kestrovan.sdk.pubkey.v2", the UTF-8 bytes of the compact JSON object
// {"keyId", "spki", "kx", "at"} ("at": seconds since 1970 when saved, with fraction).

#include "KestrovanLive/platform/store/KeyValueStore.h"
#include "KestrovanLive/service/ResolvedEncKey.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrovan {

/// The store key of the entry.
inline constexpr std::string_view publicKeyCacheKey = "kestrovan.sdk.pubkey.v2";
/// Largest entry written; a bigger key is not saved (it would crowd the small store).
inline constexpr std::size_t publicKeyCacheMaxBytes = 64 * 1024;

/// Wall-clock seconds since 1970, with fraction.
double secondsSince1970();

/// The entry's bytes for `key` saved at `savedAt` (its session identifier is not stored).
Bytes encodePublicKeyCache(const ResolvedEncKey& key, double savedAt);

/// The key of an entry read at `now`: the bytes must be a JSON object with text "keyId",
/// "spki" and "kx" and a number "at"; an entry older than `maxAgeMinutes` minutes at `now`
/// is expired (none); one saved in the future is valid. The key comes with an empty
/// session identifier. None for anything else.
std::optional<ResolvedEncKey> decodePublicKeyCache(std::span<const std::uint8_t> entry, std::int64_t maxAgeMinutes,
                                                   double now);

/// Saves `key` now into `store` (replacing the entry); entries over
/// `publicKeyCacheMaxBytes` are not saved. Reports nothing.
void savePublicKeyCache(const ResolvedEncKey& key, KeyValueStore& store);
/// Saves into `KeyValueStore::standard()`.
void savePublicKeyCache(const ResolvedEncKey& key);

/// The saved key, if there is one no older than `maxAgeMinutes`; the entry stays stored
/// when it has expired.
std::optional<ResolvedEncKey> loadPublicKeyCache(std::int64_t maxAgeMinutes, const KeyValueStore& store);
/// Loads from `KeyValueStore::standard()`.
std::optional<ResolvedEncKey> loadPublicKeyCache(std::int64_t maxAgeMinutes);

}  // namespace kestrovan
