/*
 * Makes a P-256 key with OpenSSL and signs one text built from the nonce, the frame digests and
 * the time. The constructor generates the key; `sign` then exports its public half, builds the
 * message and signs it. Helpers report failure by a null key, none or an empty string, and `sign`
 * carries that into the record as empty fields.
 */
#include "KestrovanLive/service/SessionSigner.h"

#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/service/Sha256.h"

#include <openssl/core_names.h>
#include <openssl/x509.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace kestrovan {

namespace {

ossl::Pkey generateSigningKey() {
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return nullptr;
    // The curve must be set after keygen_init and before generation, since an EC key cannot be
    // generated without a group. OpenSSL only reads the name, hence the const_cast.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("P-256"), 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1) return nullptr;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &raw) != 1) return nullptr;
    return ossl::Pkey(raw);
}

// With nonce "n", time 5 and digests "b1..." and "0a...", the message is "n|0a...,b1...|5";
// without frames it is "n||5". One failed digest gives up the whole message, so no signature ever
// covers only some of the frames.
std::optional<std::string> signedMessage(std::string_view nonce, std::span<const std::string> frames,
                                         std::int64_t signedAt) {
    std::vector<std::string> digests;
    digests.reserve(frames.size());
    for (const std::string& frame : frames) {
        const auto digest = sha256(frame);
        if (!digest) return std::nullopt;
        digests.push_back(lowerHex(*digest));
    }
    std::sort(digests.begin(), digests.end());

    std::string message(nonce);
    message += '|';
    for (std::size_t i = 0; i < digests.size(); ++i) {
        if (i > 0) message += ',';
        message += digests[i];
    }
    message += '|';
    message += std::to_string(signedAt);
    return message;
}

std::string publicKeyB64(EVP_PKEY* key) {
    const int length = i2d_PUBKEY(key, nullptr);
    if (length <= 0) return {};
    Bytes der(static_cast<std::size_t>(length));
    // i2d_PUBKEY advances the pointer it is given, so it gets a copy and `der` keeps its start.
    unsigned char* cursor = der.data();
    if (i2d_PUBKEY(key, &cursor) != length) return {};
    return base64Encode(der);
}

std::string signatureB64(EVP_PKEY* key, std::string_view message) {
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key, nullptr) != 1) return {};
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t length = 0;
    // A null buffer only asks for the size; the signing happens in the second call, which sets
    // `length` to the bytes written.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, data, message.size()) != 1) return {};
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data, message.size()) != 1) return {};
    signature.resize(length);  // DER signatures vary in length; the first call gives the maximum
    return base64Encode(signature);
}

}  // namespace

SessionSigner::SessionSigner() : key_(generateSigningKey()) {}

Value SessionSigner::sign(std::string_view nonce, std::span<const std::string> frames, std::int64_t signedAt) const {
    std::string publicKey;
    std::string signature;
    if (key_) {
        publicKey = publicKeyB64(key_.get());
        // When the message or the signature fails, the record still carries the public key beside
        // an empty signature.
        if (const auto message = signedMessage(nonce, frames, signedAt)) signature = signatureB64(key_.get(), *message);
    }
    Value record = Value::object();
    record["alg"] = "ES256";
    record["public_key"] = publicKey;
    record["signature"] = signature;
    record["signed_at"] = signedAt;
    record["nonce"] = nonce;
    return record;
}

}  // namespace kestrovan
