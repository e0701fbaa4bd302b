#pragma once
// The reference verification service without its transport: consent, request opening,
// verification, result keys, challenge configuration and the client log, each a
// function from a request body to a reply. Thread-safe.

#include "KestrovanLive/platform/value/Value.h"
#include "tools/devserver/lib/Endpoint.h"
#include "tools/devserver/lib/EnvelopeOpener.h"
#include "tools/devserver/lib/KeyRing.h"
#include "tools/devserver/lib/OldestFirstMap.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrovan::devserver {

/// Which key "/v1/sdk/public-key" publishes.
enum class PublicKeyKind { rsa, p256 };

/// "rsa" or "p256".
std::optional<PublicKeyKind> publicKeyKindFromName(std::string_view name);

/// The committed TEST key pair of the reference service (private half), in the source tree.
std::filesystem::path defaultRsaKeyFile();

/// Settings fixed when the service is made.
struct ServiceOptions {
    PublicKeyKind publicKeyKind = PublicKeyKind::rsa;
    std::filesystem::path rsaKeyFile = defaultRsaKeyFile();
    std::optional<std::filesystem::path> keyFolder;  ///< keeps P-256 keys across runs (KeyRing)
    bool requireConsent = true;  ///< "/v1/request" needs a consent of the same subject
    /// The most consents, requests and used nonces kept, each: beyond it the oldest is
    /// forgotten (and then treated as never seen). At least 1.
    std::size_t maxStateEntries = 100'000;
};

/// How many entries of each kind the service holds.
struct ServiceStateSize {
    std::size_t consents = 0;
    std::size_t requests = 0;
    std::size_t usedNonces = 0;
};

/// A verdict forced on every verification, whatever the rules say. The rules still run
/// and their "reasons" and "checks" are still reported.
struct VerdictOverride {
    std::string outcome;                       ///< any text, e.g. "live", "not_live", "referred"
    std::optional<double> score;               ///< default: the rules' score for outcome
    std::optional<std::string> bestFaceImage;  ///< replaces "best_face_image" ("" included)
};

/// A reply: status and JSON body (no body for 204).
struct ServiceReply {
    int status = 200;
    std::optional<Value> body;
};

/// The service's state and endpoint logic.
class ReferenceService {
public:
    explicit ReferenceService(ServiceOptions options = {});

    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    /// Answers one request of a served endpoint; body is the parsed request body (none
    /// when it was not JSON or was empty).
    ServiceReply handle(Endpoint endpoint, const std::optional<Value>& body);

    /// Answers a request for a path no endpoint serves with this method: 405 for a
    /// served path, 404 otherwise.
    ServiceReply handleUnknown(std::string_view method, std::string_view path) const;

    void setPublicKeyKind(PublicKeyKind kind);
    PublicKeyKind publicKeyKind() const;

    /// Forces (or, with none, stops forcing) the verdict of "/v1/verify".
    void setVerdictOverride(std::optional<VerdictOverride> verdict);

    /// The reply of "/v1/sdk/challenge-config": any JSON value, sent as it is.
    void setChallengeConfig(Value reply);
    Value challengeConfig() const;
    /// The default: all six actions, count 2, illumination on, randomised.
    static Value defaultChallengeConfig();

    /// The key published by "/v1/sdk/public-key" now.
    std::shared_ptr<const ServiceKey> publishedKey() const;

    /// The service's keys.
    KeyRing& keys() { return keys_; }
    const KeyRing& keys() const { return keys_; }

    /// Opens an envelope with the service's keys (see openEnvelope()).
    OpenedEnvelope openEnvelope(std::string_view text) const;

    /// Whether a request identifier was issued by "/v1/request".
    bool requestExists(const std::string& requestId) const;
    /// The verify reply recorded for a request, if it was verified.
    std::optional<Value> verificationOf(const std::string& requestId) const;
    /// The entries held now (each kind bounded by ServiceOptions::maxStateEntries).
    ServiceStateSize stateSize() const;

private:
    struct RequestRecord {
        std::string subjectId;
        std::string consentId;
        std::optional<Value> verification;
    };

    ServiceReply consent(const Value& body);
    ServiceReply openRequest(const Value& body);
    ServiceReply verify(const Value& body);
    ServiceReply sessionKey(const Value& body);
    ServiceReply publicKey() const;
    static ServiceReply clientLog(const Value& body);

    const bool requireConsent_;
    KeyRing keys_;

    mutable std::mutex mutex_;
    PublicKeyKind publicKeyKind_;
    std::optional<VerdictOverride> verdictOverride_;
    Value challengeConfig_ = defaultChallengeConfig();
    OldestFirstMap<std::string> consentSubjects_;  // consent id -> subject
    OldestFirstMap<RequestRecord> requests_;
    OldestFirstMap<std::monostate> usedNonces_;
};

}  // namespace kestrovan::devserver
