#pragma once
// The service's private keys: the operator's RSA key, the P-256 key it may publish
// instead, and one P-256 key per transaction handed out by "/v1/sdk/session".

#include "tools/devserver/lib/ServiceKey.h"

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovan::devserver {

/// A per-transaction key as handed to the library.
struct SessionKeyGrant {
    std::string sessionId;
    std::shared_ptr<const ServiceKey> key;
};

/// All private keys of the service. Thread-safe.
///
/// With a key folder, the P-256 key is read from (or first written to)
/// "public-key-p256.pem" there, and every per-transaction key is written as
/// "session-<sessionId>.pem" and read back at the next start, so that envelopes
/// sealed to it can be opened later (`kv-devserver open --key-dir`).
class KeyRing {
public:
    /// Per-transaction keys kept in memory; the oldest is forgotten beyond this.
    static constexpr std::size_t maxSessionKeys = 4096;

    /// Loads the RSA key from rsaKeyFile and sets up the P-256 keys (see above).
    KeyRing(const std::filesystem::path& rsaKeyFile, std::optional<std::filesystem::path> keyFolder);

    KeyRing(const KeyRing&) = delete;
    KeyRing& operator=(const KeyRing&) = delete;

    /// The operator's RSA key (the library's built-in key belongs to it).
    std::shared_ptr<const ServiceKey> rsaKey() const { return rsa_; }
    /// The P-256 key published by "/v1/sdk/public-key" when P-256 is selected.
    std::shared_ptr<const ServiceKey> p256Key() const { return p256_; }

    /// The key of a transaction: the same key again for a transaction seen before,
    /// otherwise a new P-256 key under a new session identifier.
    SessionKeyGrant sessionKeyFor(const std::string& transactionId);

    /// The per-transaction key of a session identifier, or null.
    std::shared_ptr<const ServiceKey> sessionKey(std::string_view sessionId) const;

    /// Any key of the ring whose key identifier is keyId, or null.
    std::shared_ptr<const ServiceKey> keyById(std::string_view keyId) const;

    /// Number of per-transaction keys in memory.
    std::size_t sessionKeyCount() const;

private:
    void loadSessionKeys();
    void remember(const std::string& sessionId, const std::string& transactionId,
                  std::shared_ptr<const ServiceKey> key);

    std::shared_ptr<const ServiceKey> rsa_;
    std::shared_ptr<const ServiceKey> p256_;
    std::optional<std::filesystem::path> folder_;

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const ServiceKey>, std::less<>> sessions_;
    std::map<std::string, std::string, std::less<>> sessionOfTransaction_;
    std::deque<std::pair<std::string, std::string>> order_;  // (sessionId, transactionId), oldest first
};

}  // namespace kestrovan::devserver
