/*
 * Seals a session result to a recipient key and packs the outcome as text, either a base64 binary
 * frame (v2) or a JSON envelope (v1). Both forms go through `sealWithEcies` or `sealWithRsa`,
 * which give the same `Transport`, so the packing code differs only in how it names the key
 * material. A failing step returns none before any output is built from it. The v2 overload taking
 * a JSON text parses it and the key, then calls the one that does the sealing.
 */
#include "KestrovanLive/service/ResultEnvelope.h"

#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/platform/value/Value.h"
#include "KestrovanLive/service/AesGcm.h"
#include "KestrovanLive/service/KeyTransport.h"
#include "KestrovanLive/service/SecretBytes.h"
#include "KestrovanLive/service/SecureRandom.h"

#include <chrono>
#include <utility>

namespace kestrovan {

namespace {

constexpr std::size_t metadataNonceSize = 12;

// Changes only a to z, so the result does not depend on the locale.
std::string upperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// A view without a copy: the text must outlive every use of the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::int64_t nowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The AES key sealed under, and how it reaches the recipient.
struct Transport {
    Bytes keyMaterial;  // ECIES ephemeral public key or RSA-OAEP ciphertext
    AesGcmBox box;
};

std::optional<Transport> sealWithEcies(std::span<const std::uint8_t> plaintext, const RecipientKey& recipient) {
    auto sealed = eciesSeal(plaintext, recipient);
    if (!sealed) return std::nullopt;
    return Transport{std::move(sealed->ephemeralPublicKey), std::move(sealed->box)};
}

// Draws a new AES key for each call, seals the plaintext under it, then wraps that key for the
// recipient. The box is handed out only when wrapping succeeds too, since without the wrapped key
// the recipient could not open it.
std::optional<Transport> sealWithRsa(std::span<const std::uint8_t> plaintext, const RecipientKey& recipient) {
    SecretBytes aesKey(aesKeySize);
    if (!fillSecureRandom(aesKey.span())) return std::nullopt;
    auto box = aesGcmSeal(aesKey.span(), plaintext);
    if (!box) return std::nullopt;
    auto wrapped = rsaWrapKey(aesKey.span(), recipient);
    if (!wrapped) return std::nullopt;
    return Transport{std::move(*wrapped), std::move(*box)};
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

std::optional<std::string> sealResultV2(std::string_view payloadJson, const ResolvedEncKey& key,
                                        std::string_view sdkVersion, std::string_view transactionId) {
    const auto result = parseJson(payloadJson);
    if (!result) return std::nullopt;
    // The temporary `SealingKey` lives until the call returns, so the references taken from it
    // there stay valid.
    return sealResultV2(*result, SealingKey(key), sdkVersion, transactionId);
}

std::optional<std::string> sealResultV2(const Value& payload, const SealingKey& key, std::string_view sdkVersion,
                                        std::string_view transactionId) {
    const ResolvedEncKey& ids = key.resolved();
    if (!key.recipient()) return std::nullopt;
    // Each length is written as a single byte below, so 255 is the most that fits; 256 would be
    // written as 0.
    if (ids.keyId.size() > envelopeV2MaxIdSize || ids.sessionId.size() > envelopeV2MaxIdSize) return std::nullopt;

    const auto metaNonce = secureRandomBytes(metadataNonceSize);
    if (!metaNonce) return std::nullopt;
    Value meta = Value::object();
    meta["version"] = envelopeV2MetaVersion;
    // The frame also carries this identifier outside the ciphertext; this copy lies within the
    // authenticated plaintext.
    meta["sessionId"] = ids.sessionId;
    meta["transactionId"] = transactionId;
    meta["sdkVersion"] = sdkVersion;
    meta["nonce"] = base64Encode(*metaNonce);
    meta["timestamp"] = nowMilliseconds();
    // {"meta": ..., "result": ...}, compact, written piece by piece so the payload is not copied.
    const std::string plaintext = "{\"meta\":" + toJson(meta) + ",\"result\":" + toJson(payload) + "}";

    // Read once, so the sealing method and the algorithm byte in the frame agree.
    const bool ecies = key.ecies();
    const auto transport =
        ecies ? sealWithEcies(bytesOf(plaintext), *key.recipient()) : sealWithRsa(bytesOf(plaintext), *key.recipient());
    if (!transport) return std::nullopt;
    const std::size_t m = transport->keyMaterial.size();
    // The length field has two bytes, so a larger size would lose its upper bits.
    if (m > envelopeV2MaxKeyMaterialSize) return std::nullopt;

    Bytes frame;
    // The 35 fixed bytes are magic, version, algorithm and the two identifier lengths (5), nonce
    // (12), tag (16) and key material length (2).
    frame.reserve(35 + ids.keyId.size() + ids.sessionId.size() + m + transport->box.ciphertext.size());
    frame.push_back(envelopeV2Magic);
    frame.push_back(envelopeV2Version);
    frame.push_back(ecies ? envelopeV2AlgorithmEcies : envelopeV2AlgorithmRsa);
    frame.push_back(static_cast<std::uint8_t>(ids.keyId.size()));
    append(frame, bytesOf(ids.keyId));
    frame.push_back(static_cast<std::uint8_t>(ids.sessionId.size()));
    append(frame, bytesOf(ids.sessionId));
    append(frame, transport->box.nonce);
    append(frame, transport->box.tag);
    // High byte first: a 65-byte ephemeral key gives 0x00 0x41, a 512-byte RSA ciphertext 0x02
    // 0x00.
    frame.push_back(static_cast<std::uint8_t>(m >> 8));
    frame.push_back(static_cast<std::uint8_t>(m & 0xFF));
    append(frame, transport->keyMaterial);
    // Has no length field of its own, so it must come last and runs to the end of the frame.
    append(frame, transport->box.ciphertext);
    return base64Encode(frame);
}

std::optional<std::string> sealResultV1(std::span<const std::uint8_t> plaintext, std::string_view tenantId,
                                        std::string_view publicKeyB64, std::string_view algorithm) {
    const auto spki = base64Decode(publicKeyB64);
    if (!spki) return std::nullopt;
    const std::string keyId = keyFingerprint(publicKeyB64);

    const std::string name = upperAscii(algorithm);
    Value envelope = Value::object();
    std::optional<Transport> transport;
    if (name == "RSA-OAEP-256") {
        const auto recipient = RecipientKey::rsa(*spki);
        // A key that does not parse leaves `transport` empty, so the next check covers both that
        // and a failed sealing.
        if (recipient) transport = sealWithRsa(plaintext, *recipient);
        if (!transport) return std::nullopt;
        envelope["alg"] = "RSA-OAEP-256+A256GCM";
        envelope["enc_key"] = base64Encode(transport->keyMaterial);
    } else if (name == "ECIES-P256") {
        const auto recipient = RecipientKey::p256(*spki);
        if (recipient) transport = sealWithEcies(plaintext, *recipient);
        if (!transport) return std::nullopt;
        envelope["alg"] = "ECIES-P256+A256GCM";
        envelope["epk"] = base64Encode(transport->keyMaterial);
    } else {
        return std::nullopt;
    }
    envelope["v"] = 1;
    envelope["tenant_id"] = tenantId;
    envelope["key_id"] = keyId;
    envelope["iv"] = base64Encode(transport->box.nonce);
    envelope["ciphertext"] = base64Encode(transport->box.ciphertext);
    envelope["tag"] = base64Encode(transport->box.tag);
    // Sorting happens here, so the order of the assignments above does not affect the text.
    return toJson(envelope, KeyOrder::sorted);
}

}  // namespace kestrovan
