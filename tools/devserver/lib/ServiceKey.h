#pragma once
// One private key of the service, with the public form it publishes.

#include "tools/devserver/lib/Crypto.h"

#include <string>

namespace kestrovan::devserver {

/// A private key (RSA or P-256) and its published identity. Immutable; safe to share
/// between threads.
class ServiceKey {
public:
    /// Takes ownership of a private key; throws when it is neither RSA nor P-256.
    explicit ServiceKey(PkeyPtr key);

    /// The key pair.
    const EVP_PKEY& pkey() const { return *key_; }
    /// DER SubjectPublicKeyInfo of the public half.
    const Bytes& spkiDer() const { return spki_; }
    /// Base64 of spkiDer(), as published in "publicKey".
    const std::string& spkiB64() const { return spkiB64_; }
    /// The key identifier: fingerprint of the SPKI (16 hex digits).
    const std::string& keyId() const { return keyId_; }
    /// Whether this is a P-256 key (else RSA).
    bool isEc() const { return ec_; }
    /// "ECIES-P256" or "RSA-" followed by the modulus size ("RSA-4096").
    const std::string& keyExchange() const { return keyExchange_; }

private:
    PkeyPtr key_;
    Bytes spki_;
    std::string spkiB64_;
    std::string keyId_;
    bool ec_ = false;
    std::string keyExchange_;
};

}  // namespace kestrovan::devserver
