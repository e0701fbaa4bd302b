/*
 * Rebuilds the text that a session signature covers and checks an ES256 record against it.
 * verifySessionSignature() moves from shape checks to key parsing and then to ECDSA, returning a
 * short reason at the first failure, so later steps rely on earlier ones. The nonce and frames in
 * the message come from the caller; the record supplies the time, key and signature.
 */
#include "tools/devserver/lib/SessionSignature.h"

#include "tools/devserver/lib/Crypto.h"
#include "tools/devserver/lib/DevServerError.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kestrovan::devserver {
namespace {

SignatureCheck invalid(std::string reason) {
    return {false, std::move(reason)};
}

// Null stands for both an absent key and a value that is not text. The pointer refers into record.
const std::string* textAt(const Value& record, const char* key) {
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

}  // namespace

// For nonce "n1", two frames and time 5 the result is "n1|<digest>,<digest>|5"; without frames it
// is "n1||5".
std::string sessionSignatureMessage(std::string_view nonce, const std::vector<std::string>& frames,
                                    long long signedAt) {
    std::vector<std::string> digests;
    digests.reserve(frames.size());
    for (const auto& frame : frames) {
        digests.push_back(hexLower(sha256(bytesOf(frame))));
    }
    // Sorting the hex digests makes the message independent of frame order. Duplicate frames keep
    // their duplicate digests.
    std::sort(digests.begin(), digests.end());
    std::string message(nonce);
    message += '|';
    for (std::size_t i = 0; i < digests.size(); ++i) {
        if (i > 0) {
            message += ',';
        }
        message += digests[i];
    }
    message += '|';
    message += std::to_string(signedAt);
    return message;
}

SignatureCheck verifySessionSignature(const Value& record, std::string_view nonce,
                                      const std::vector<std::string>& frames) {
    if (record.is_null()) {
        return invalid("missing");
    }
    if (!record.is_object()) {
        return invalid("not_an_object");
    }
    if (const auto* alg = textAt(record, "alg"); alg == nullptr || *alg != "ES256") {
        return invalid("alg");
    }
    if (const auto* signedNonce = textAt(record, "nonce"); signedNonce == nullptr || *signedNonce != nonce) {
        return invalid("nonce_mismatch");
    }
    const auto signedAt = record.find("signed_at");
    // Unsigned values above the long long range are refused because the conversion below would
    // change them: 9223372036854775807 passes, 9223372036854775808 does not.
    if (signedAt == record.end() || !signedAt->is_number_integer() ||
        (signedAt->is_number_unsigned() &&
         signedAt->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))) {
        return invalid("signed_at");
    }
    const auto* publicKeyText = textAt(record, "public_key");
    const auto publicKeyDer = publicKeyText ? base64Decode(*publicKeyText) : std::nullopt;
    if (!publicKeyDer) {
        return invalid("public_key");
    }
    PkeyPtr publicKey;
    try {
        publicKey = parseSpki(*publicKeyDer);
    } catch (const DevServerError&) {
        return invalid("public_key");
    }
    // ES256 is ECDSA on P-256 with SHA-256, so a key that parses but is of another kind is
    // refused.
    if (!isP256(*publicKey)) {
        return invalid("public_key");
    }
    const auto* signatureText = textAt(record, "signature");
    const auto signature = signatureText && !signatureText->empty() ? base64Decode(*signatureText) : std::nullopt;
    if (!signature) {
        return invalid("signature_encoding");
    }
    const std::string message = sessionSignatureMessage(nonce, frames, signedAt->get<long long>());
    if (!ecdsaSha256Verify(*publicKey, bytesOf(message), *signature)) {
        return invalid("signature_mismatch");
    }
    return {true, {}};
}

}  // namespace kestrovan::devserver
