#pragma once
// Checks the session-signature record the library sends in its signals summary: an
// ES256 signature, made with a one-time key whose public half travels beside it, over
// nonce + "|" + sorted SHA-256 hex digests of the frames joined by "," + "|" + signed_at.

#include "KestrovanLive/platform/value/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrovan::devserver {

/// Result of a signature check; reason is empty when it verifies.
struct SignatureCheck {
    bool valid = false;
    std::string reason;  ///< "missing", "not_an_object", "alg", "nonce_mismatch", "signed_at",
                         ///< "public_key", "signature_encoding", "signature_mismatch"
};

/// The message the record signs, rebuilt from the nonce, the frame texts (in any order)
/// and the signing time.
std::string sessionSignatureMessage(std::string_view nonce, const std::vector<std::string>& frames,
                                    long long signedAt);

/// Checks a record against the nonce and the frames actually received. The record's own
/// "nonce" must equal nonce.
SignatureCheck verifySessionSignature(const Value& record, std::string_view nonce,
                                      const std::vector<std::string>& frames);

}  // namespace kestrovan::devserver
