/*
 * Decodes a resolved key's text once, at construction, and parses it as P-256 or RSA according to
 * its key exchange text.
 */
#include "KestrovanLive/service/SealingKey.h"

#include "KestrovanLive/platform/value/Base64.h"

#include <utility>

namespace kestrovan {

namespace {

bool beginsWithEcies(std::string_view text) {
    constexpr std::string_view ecies = "ECIES";
    if (text.size() < ecies.size()) return false;
    for (std::size_t i = 0; i < ecies.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != ecies[i]) return false;
    }
    return true;
}

}  // namespace

// Members initialise in declaration order, so `resolved_` must stay declared before `ecies_`,
// whose initialiser reads it after `key` has been moved from.
SealingKey::SealingKey(ResolvedEncKey key) : resolved_(std::move(key)), ecies_(beginsWithEcies(resolved_.keyExchange)) {
    if (const auto spki = base64Decode(resolved_.spkiB64)) {
        recipient_ = ecies_ ? RecipientKey::p256(*spki) : RecipientKey::rsa(*spki);
    }
}

}  // namespace kestrovan
