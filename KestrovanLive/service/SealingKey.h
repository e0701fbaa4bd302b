#pragma once
// A result key decoded and checked once, for sealing results to it.

#include "KestrovanLive/service/KeyTransport.h"
#include "KestrovanLive/service/ResolvedEncKey.h"

#include <optional>

namespace kestrovan {

/// A `ResolvedEncKey` with its key text strictly base64-decoded and parsed, once, as the
/// kind its key exchange names: a P-256 key when `keyExchange` begins with "ECIES" in any
/// case, an RSA key for every other text. A key that does not decode or parse as that kind
/// still makes a sealing key, one that seals nothing. Immutable; copies share the parsed key.
class SealingKey {
public:
    /// Decodes `key` (implicit: a resolved key stands wherever a sealing key is wanted and
    /// is decoded there).
    SealingKey(ResolvedEncKey key);  // NOLINT(google-explicit-constructor)

    /// The key as resolved: identifiers, key text, key exchange.
    const ResolvedEncKey& resolved() const noexcept { return resolved_; }
    /// Whether results go to it by ECIES (else by RSA-OAEP).
    bool ecies() const noexcept { return ecies_; }
    /// The parsed recipient, none when the key text does not decode or parse.
    const std::optional<RecipientKey>& recipient() const noexcept { return recipient_; }

private:
    ResolvedEncKey resolved_;
    bool ecies_ = false;
    std::optional<RecipientKey> recipient_;
};

}  // namespace kestrovan
