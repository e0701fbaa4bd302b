/*
 * Holds the service's private keys: one RSA key, one P-256 key and a bounded set of P-256 session
 * keys made on demand per transaction. With a key folder, the P-256 and session keys are saved as
 * PEM files and read back by the constructor; without one they live in memory. Lookups by session
 * or key identifier hand out shared pointers, and mutex_ guards the session maps and their
 * eviction order.
 */
#include "tools/devserver/lib/KeyRing.h"

#include "tools/devserver/lib/DevServerError.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kestrovan::devserver {
namespace {

constexpr std::string_view p256FileName = "public-key-p256.pem";
constexpr std::string_view sessionPrefix = "session-";
constexpr std::string_view pemSuffix = ".pem";

// Session identifiers are ours ("ses_" + hex); anything else in the folder is ignored.
bool plausibleSessionId(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

// Every P-256 key passes through here, whether generated or loaded, so an RSA key in one of the
// PEM files stops construction with origin in the message.
std::shared_ptr<const ServiceKey> p256From(PkeyPtr key, const std::string& origin) {
    auto serviceKey = std::make_shared<const ServiceKey>(std::move(key));
    if (!serviceKey->isEc()) {
        throw DevServerError(origin + " is not a P-256 key");
    }
    return serviceKey;
}

}  // namespace

KeyRing::KeyRing(const std::filesystem::path& rsaKeyFile, std::optional<std::filesystem::path> keyFolder)
    : folder_(std::move(keyFolder)) {
    rsa_ = std::make_shared<const ServiceKey>(loadPrivateKeyPem(rsaKeyFile));
    if (rsa_->isEc()) {
        throw DevServerError(rsaKeyFile.string() + " is not an RSA key");
    }
    if (!folder_) {
        p256_ = p256From(generateP256Key(), "the generated key");
        return;
    }
    std::error_code error;
    // create_directories returns true only when it made the folder, so the permissions of an
    // existing one are left as they are. A failure is not reported here but shows in the directory
    // check below.
    if (std::filesystem::create_directories(*folder_, error)) {
        // It holds private keys: owner only.
        std::filesystem::permissions(*folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    }
    if (!std::filesystem::is_directory(*folder_)) {
        throw DevServerError("cannot use the key folder " + folder_->string());
    }
    const auto p256File = *folder_ / p256FileName;
    if (std::filesystem::exists(p256File)) {
        p256_ = p256From(loadPrivateKeyPem(p256File), p256File.string());
    } else {
        PkeyPtr key = generateP256Key();
        // Saving comes first because the next line moves the key away.
        savePrivateKeyPem(*key, p256File);
        p256_ = p256From(std::move(key), p256File.string());
    }
    loadSessionKeys();
}

void KeyRing::loadSessionKeys() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(*folder_, error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !name.starts_with(sessionPrefix) || !name.ends_with(pemSuffix)) {
            continue;
        }
        // "session-ses_1a.pem" has 18 characters; without the 8 of the prefix and the 4 of the
        // suffix, the 6 of "ses_1a" remain.
        const std::string sessionId =
            name.substr(sessionPrefix.size(), name.size() - sessionPrefix.size() - pemSuffix.size());
        if (!plausibleSessionId(sessionId)) {
            continue;
        }
        // The file name holds no transaction, so a loaded key can be found by its session but not
        // by transaction: after a restart, the same transaction gets a new session.
        remember(sessionId, "", p256From(loadPrivateKeyPem(entry.path()), entry.path().string()));
    }
}

SessionKeyGrant KeyRing::sessionKeyFor(const std::string& transactionId) {
    // Held through generation and saving, so two calls for one transaction cannot create two keys.
    std::lock_guard lock(mutex_);
    if (const auto known = sessionOfTransaction_.find(transactionId); known != sessionOfTransaction_.end()) {
        return {known->second, sessions_.at(known->second)};
    }
    const std::string sessionId = randomId("ses_");
    PkeyPtr key = generateP256Key();
    if (folder_) {
        // Saved before it is remembered: if saving throws, the maps stay unchanged.
        savePrivateKeyPem(*key, *folder_ / (std::string(sessionPrefix) + sessionId + std::string(pemSuffix)));
    }
    auto serviceKey = p256From(std::move(key), "the generated key");
    remember(sessionId, transactionId, serviceKey);
    return {sessionId, std::move(serviceKey)};
}

// Takes no lock itself: sessionKeyFor calls it with mutex_ held, and the constructor before the
// ring is in use.
void KeyRing::remember(const std::string& sessionId, const std::string& transactionId,
                       std::shared_ptr<const ServiceKey> key) {
    sessions_[sessionId] = std::move(key);
    if (!transactionId.empty()) {
        sessionOfTransaction_[transactionId] = sessionId;
    }
    order_.emplace_back(sessionId, transactionId);
    while (order_.size() > maxSessionKeys) {
        // These references point into the front entry, so pop_front has to come last. Both maps
        // lose the oldest session together, which keeps sessions_.at() in sessionKeyFor valid.
        const auto& [oldSession, oldTransaction] = order_.front();
        sessions_.erase(oldSession);
        if (!oldTransaction.empty()) {
            sessionOfTransaction_.erase(oldTransaction);
        }
        order_.pop_front();
    }
}

std::shared_ptr<const ServiceKey> KeyRing::sessionKey(std::string_view sessionId) const {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(sessionId);
    // The caller shares ownership, so a key in use outlives its eviction.
    return found == sessions_.end() ? nullptr : found->second;
}

std::shared_ptr<const ServiceKey> KeyRing::keyById(std::string_view keyId) const {
    if (rsa_->keyId() == keyId) {
        return rsa_;
    }
    if (p256_->keyId() == keyId) {
        return p256_;
    }
    std::lock_guard lock(mutex_);
    // The map is ordered by session identifier, so finding a key identifier takes a scan.
    for (const auto& [sessionId, key] : sessions_) {
        if (key->keyId() == keyId) {
            return key;
        }
    }
    return nullptr;
}

std::size_t KeyRing::sessionKeyCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

}  // namespace kestrovan::devserver
