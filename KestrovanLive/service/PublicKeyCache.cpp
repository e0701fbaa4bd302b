/*
 * Turns a resolved key into a small JSON entry and back, and keeps that entry under one fixed key
 * of the store. Encoding and decoding take the time as an argument, so only the save and load
 * functions read the clock. The entry's age is judged on loading, not on saving.
 */
#include "KestrovanLive/service/PublicKeyCache.h"

#include "KestrovanLive/platform/value/Value.h"

#include <chrono>

namespace kestrovan {

namespace {

/// The entry is a flat object; anything deeper is not one.
constexpr std::size_t kEntryMaxDepth = 4;

}  // namespace

double secondsSince1970() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

Bytes encodePublicKeyCache(const ResolvedEncKey& key, double savedAt) {
    Value entry = Value::object();
    entry["keyId"] = key.keyId;
    entry["spki"] = key.spkiB64;
    entry["kx"] = key.keyExchange;
    entry["at"] = savedAt;
    const std::string text = toJson(entry);
    return Bytes(text.begin(), text.end());
}

std::optional<ResolvedEncKey> decodePublicKeyCache(std::span<const std::uint8_t> entry, std::int64_t maxAgeMinutes,
                                                   double now) {
    const std::string_view text(reinterpret_cast<const char*>(entry.data()), entry.size());
    const auto value = parseJson(text, kEntryMaxDepth);
    if (!value || !value->is_object()) return std::nullopt;
    // Gives null for a missing or non-text member. The pointers lead into `value`, so they hold
    // only while it lives; the returned key gets copies.
    auto textOf = [&](const char* name) -> const std::string* {
        const auto it = value->find(name);
        return it != value->end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* keyId = textOf("keyId");
    const std::string* spki = textOf("spki");
    const std::string* kx = textOf("kx");
    const auto at = value->find("at");
    if (!keyId || !spki || !kx || at == value->end() || !at->is_number()) return std::nullopt;

    // In floating point, so that neither a huge limit nor a huge "at" can overflow.
    const double age = now - at->get<double>();
    // With a limit of 60 minutes, an age of 3600.0 seconds still passes and 3600.5 does not. A
    // save time ahead of `now` gives a negative age, which passes any limit of zero or more.
    if (age > static_cast<double>(maxAgeMinutes) * 60.0) return std::nullopt;
    return ResolvedEncKey{*keyId, *spki, *kx, std::string()};
}

void savePublicKeyCache(const ResolvedEncKey& key, KeyValueStore& store) {
    const Bytes entry = encodePublicKeyCache(key, secondsSince1970());
    // Returns before the store is touched, so an earlier entry stays as it was.
    if (entry.size() > publicKeyCacheMaxBytes) return;
    store.setData(std::string(publicKeyCacheKey), entry);
}

void savePublicKeyCache(const ResolvedEncKey& key) { savePublicKeyCache(key, *KeyValueStore::standard()); }

std::optional<ResolvedEncKey> loadPublicKeyCache(std::int64_t maxAgeMinutes, const KeyValueStore& store) {
    const auto entry = store.data(std::string(publicKeyCacheKey));
    if (!entry) return std::nullopt;
    return decodePublicKeyCache(*entry, maxAgeMinutes, secondsSince1970());
}

std::optional<ResolvedEncKey> loadPublicKeyCache(std::int64_t maxAgeMinutes) {
    return loadPublicKeyCache(maxAgeMinutes, *KeyValueStore::standard());
}

}  // namespace kestrovan
