#pragma once
// Result-protection settings of a configuration.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrovan {

/// How the delivered result is protected. All fields may be changed freely.
struct SecurityConfig {
    /// Where the result key comes from.
    enum class KeySource {
        remote,      ///< "REMOTE": the service's key (or the URL in `publicKeyUrl`)
        embedded,    ///< "EMBEDDED": the key built into the library
        integrator,  ///< "INTEGRATOR": the host's key in `integratorPublicKeyB64`
    };

    /// The nine fields in declaration order.
    SecurityConfig(bool encrypt, std::string modeName, bool hybrid, KeySource keySource,
                   std::optional<std::string> keyUrl, std::optional<std::string> integratorKeyB64, bool cacheKey,
                   std::int64_t cacheMinutes, bool perTransactionKeys)
        : responseEncryption(encrypt),
          mode(std::move(modeName)),
          hybridEncryption(hybrid),
          publicKeySource(keySource),
          publicKeyUrl(std::move(keyUrl)),
          integratorPublicKeyB64(std::move(integratorKeyB64)),
          cachePublicKey(cacheKey),
          cacheDurationMinutes(cacheMinutes),
          sessionKeys(perTransactionKeys) {}

    /// The record used when the host asks for nothing in particular: protection on,
    /// "ASYMMETRIC", hybrid, remote key, no key URL, no integrator key, cache on for 30
    /// minutes, no per-transaction keys.
    static SecurityConfig defaults() {
        return {true, "ASYMMETRIC", true, KeySource::remote, std::nullopt, std::nullopt, true, 30, false};
    }

    /// Protect the delivered result at all.
    bool responseEncryption;
    /// Descriptive name only; nothing reads it.
    std::string mode;
    /// Descriptive flag only; nothing reads it.
    bool hybridEncryption;
    /// Where the result key comes from.
    KeySource publicKeySource;
    /// Full URL of the public key, instead of the service's own key endpoint.
    std::optional<std::string> publicKeyUrl;
    /// The integrator's public key: base64 of a DER SubjectPublicKeyInfo.
    std::optional<std::string> integratorPublicKeyB64;
    /// Save a fetched key and fall back to the saved copy.
    bool cachePublicKey;
    /// Maximum age of the saved key, in minutes.
    std::int64_t cacheDurationMinutes;
    /// Ask the service for a per-transaction key first.
    bool sessionKeys;
};

/// The raw text of a key source: "REMOTE", "EMBEDDED" or "INTEGRATOR".
constexpr std::string_view rawValue(SecurityConfig::KeySource source) {
    switch (source) {
        case SecurityConfig::KeySource::remote: return "REMOTE";
        case SecurityConfig::KeySource::embedded: return "EMBEDDED";
        case SecurityConfig::KeySource::integrator: return "INTEGRATOR";
    }
    return "";
}

/// The key source whose raw text is exactly `text` (case-sensitive), or none.
constexpr std::optional<SecurityConfig::KeySource> keySourceFromRawValue(std::string_view text) {
    for (auto source : {SecurityConfig::KeySource::remote, SecurityConfig::KeySource::embedded,
                        SecurityConfig::KeySource::integrator}) {
        if (rawValue(source) == text) return source;
    }
    return std::nullopt;
}

}  // namespace kestrovan
