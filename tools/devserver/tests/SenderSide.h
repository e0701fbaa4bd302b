#pragma once
// The sending side, written out by hand for the tests on plain OpenSSL calls (apart from
// the service's code): v2 and v1 envelopes, the session-signature record, fake frames.

#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/platform/value/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrovan::devserver::testing {

/// The recipient of an envelope as the library resolves it.
struct Recipient {
    std::string keyId;
    std::string spkiB64;
    bool ecies = false;  ///< ECIES-P256, else RSA-OAEP
    std::string sessionId;
};

/// A v2 envelope (base64 of the binary frame) of {"meta", "result"} sealed to recipient.
/// metaSessionId defaults to the recipient's session identifier.
std::string sealV2(const Value& result, const Recipient& recipient, const std::string* metaSessionId = nullptr);

/// The binary v2 frame before base64 (same as sealV2).
Bytes sealV2Frame(const Value& result, const Recipient& recipient, const std::string* metaSessionId = nullptr);

/// A v1 envelope (sorted JSON) of plaintext for recipient; alg "RSA-OAEP-256" or "ECIES-P256".
std::string sealV1(const std::string& plaintext, const std::string& spkiB64, const std::string& tenantId, bool ecies);

/// First 8 bytes of SHA-256 over the DER, as 16 hex digits.
std::string fingerprintOf(const std::string& spkiB64);

/// A session-signature record over nonce, frames and signedAt with a fresh P-256 key.
Value signSession(const std::string& nonce, const std::vector<std::string>& frames, long long signedAt);

/// Base64 of a small byte string that starts like a JPEG (FF D8 FF E0) and differs by seed.
std::string fakeJpeg(int seed);

/// A well-formed verify body for requestId and nonce over frames (first frame untagged,
/// the rest proving "blink"), signed, with a clean screen block and freshness record.
Value verifyBody(const std::string& requestId, const std::string& nonce, const std::vector<std::string>& frames);

}  // namespace kestrovan::devserver::testing
