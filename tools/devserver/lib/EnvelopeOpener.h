#pragma once
// Opens the sealed result envelopes the library hands its host: the binary v2 frame
// (base64 text) and the v1 JSON object.

#include "KestrovanLive/platform/value/Value.h"
#include "tools/devserver/lib/KeyRing.h"

#include <string>
#include <string_view>

namespace kestrovan::devserver {

/// What an opened envelope held.
struct OpenedEnvelope {
    int version = 2;             ///< 2 for the binary frame, 1 for the JSON form
    std::string algorithm;       ///< "ECIES-P256" or "RSA-OAEP"
    std::string keyId;           ///< key identifier named by the envelope
    std::string sessionId;       ///< v2: session identifier of the frame (empty unless per-transaction)
    std::string tenantId;        ///< v1: "tenant_id"
    std::string plaintext;       ///< the opened bytes (JSON text)
    Value json;                  ///< plaintext parsed; null when it is not JSON
};

/// Opens a v2 envelope (base64 of the binary frame) or a v1 envelope (JSON text starting
/// with "{"); white space around the text is ignored. Throws DevServerError naming what
/// is wrong: bad encoding, unknown key, altered ciphertext, inconsistent metadata.
OpenedEnvelope openEnvelope(std::string_view text, const KeyRing& keys);

/// Opens the binary v2 frame itself (already base64-decoded).
OpenedEnvelope openEnvelopeV2(ByteView frame, const KeyRing& keys);

/// Opens the v1 JSON envelope.
OpenedEnvelope openEnvelopeV1(std::string_view json, const KeyRing& keys);

}  // namespace kestrovan::devserver
