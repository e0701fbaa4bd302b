#pragma once
// The session signature sent with a verification: ECDSA P-256 / SHA-256 over the session
// nonce, the digests of the submitted frames and the signing time.

#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/service/OpenSslHandles.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrovan {

/// Holds one fresh P-256 signing key, made on construction and kept only in memory (never
/// written, logged or exported except for its public half). Make one signer per signature;
/// the key is freed, and wiped by OpenSSL, with the signer. Move-only.
class SessionSigner {
public:
    /// Generates the key. When OpenSSL cannot make one, `sign` still returns a record,
    /// with empty "public_key" and "signature".
    SessionSigner();

    /// Signs the UTF-8 message nonce + "|" + H + "|" + decimal `signedAt`, where H is the
    /// lower-case hex SHA-256 digests of each frame's bytes, sorted ascending (duplicates
    /// kept) and joined with ","; the frames' order does not matter, their exact text does.
    /// Returns {"alg": "ES256", "public_key": base64 DER SubjectPublicKeyInfo,
    /// "signature": base64 DER ECDSA signature ("" when signing fails), "signed_at":
    /// `signedAt`, "nonce": `nonce`}. Never throws.
    Value sign(std::string_view nonce, std::span<const std::string> frames, std::int64_t signedAt) const;

private:
    ossl::Pkey key_;
};

}  // namespace kestrovan
