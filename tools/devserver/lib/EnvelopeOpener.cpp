/*
 * Turns envelope text into plaintext: a leading "{" selects the v1 JSON form, other text is
 * decoded from base64 into the v2 binary frame. Both paths find the recipient key in the KeyRing,
 * recover a 256-bit AES key from it by ECDH with HKDF or by RSA-OAEP, and then open the AES-GCM
 * ciphertext. The v2 path then compares the decrypted metadata with the frame header, while v1
 * returns whatever text was sealed. Failures found here are thrown as DevServerError, so a
 * returned OpenedEnvelope has passed the checks of its form.
 */
#include "tools/devserver/lib/EnvelopeOpener.h"

#include "tools/devserver/lib/DevServerError.h"

#include <cstddef>
#include <cstdint>

namespace kestrovan::devserver {
namespace {

constexpr std::uint8_t frameMagic = 0xA5;
constexpr std::uint8_t frameVersion = 0x01;
// The HKDF info string must match the sealing side byte for byte, or the derived AES key differs
// and the ciphertext does not open.
constexpr std::string_view eciesInfo = "kestrovan-ecies-v1";

// Reads the v2 frame front to back; every read checks that the bytes are there.
class FrameReader {
public:
    // Keeps a view, not a copy: the frame's bytes must outlive the reader and the parts it hands
    // out.
    explicit FrameReader(ByteView bytes) : bytes_(bytes) {}

    std::uint8_t byte(const char* field) { return take(1, field)[0]; }
    ByteView take(std::size_t count, const char* field) {
        // at_ stays at or below the size, so this subtraction cannot wrap, whereas at_ + count
        // could for a huge count.
        if (bytes_.size() - at_ < count) {
            throw DevServerError(std::string("the envelope ends inside its ") + field);
        }
        const ByteView part = bytes_.subspan(at_, count);
        at_ += count;
        return part;
    }
    ByteView rest() { return bytes_.subspan(at_); }

private:
    ByteView bytes_;
    std::size_t at_ = 0;
};

std::string textOf(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The ECDH secret is not used as a key itself; HKDF derives the 32 bytes of the AES-256 key from
// it. Both envelope versions share this derivation.
Bytes eciesKey(const ServiceKey& recipient, ByteView ephemeralPoint) {
    const Bytes secret = ecdhP256(recipient.pkey(), ephemeralPoint);
    return hkdfSha256(secret, {}, bytesOf(eciesInfo), 32);
}

Bytes unwrapRsaKey(const ServiceKey& recipient, ByteView wrapped) {
    // OAEP decryption takes a shorter input as the same number with leading zeros; a
    // sealed key is always as long as the modulus.
    if (const auto modulusBytes = (static_cast<std::size_t>(keyBits(recipient.pkey())) + 7) / 8;
        wrapped.size() != modulusBytes) {
        throw DevServerError("the RSA-wrapped key is " + std::to_string(wrapped.size()) + " bytes, not " +
                             std::to_string(modulusBytes) + " (the modulus length)");
    }
    Bytes key = rsaOaepSha256Decrypt(recipient.pkey(), wrapped);
    // A successful OAEP decryption can yield a message of another length, so the AES-256 key size
    // is checked separately.
    if (key.size() != 32) {
        throw DevServerError("the RSA-wrapped key is not a 256-bit AES key");
    }
    return key;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    // last is the index of a kept character, hence the + 1: for "  abc\n" first is 2, last is 4
    // and the length is 3.
    return std::string(text.substr(first, last - first + 1));
}

// A missing field, a field that is not a string and bad base64 all throw with the field's name, so
// the callers get decoded bytes without further checks.
Bytes decodeField(const Value& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        throw DevServerError(std::string("the v1 envelope has no text \"") + key + "\"");
    }
    auto bytes = base64Decode(found->get_ref<const std::string&>());
    if (!bytes) {
        throw DevServerError(std::string("\"") + key + "\" of the v1 envelope is not base64");
    }
    return std::move(*bytes);
}

std::string textField(const Value& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        throw DevServerError(std::string("the v1 envelope has no text \"") + key + "\"");
    }
    return found->get<std::string>();
}

}  // namespace

// Reads the header in its fixed order, picks the recipient key, decrypts, and then checks the
// header against the sealed metadata. The order of the reads is the frame layout, so moving one
// shifts the meaning of all that follow.
OpenedEnvelope openEnvelopeV2(ByteView frame, const KeyRing& keys) {
    FrameReader reader(frame);
    if (reader.byte("magic") != frameMagic) {
        throw DevServerError("not a v2 envelope (first byte is not 0xA5)");
    }
    if (const auto version = reader.byte("version"); version != frameVersion) {
        throw DevServerError("unsupported v2 frame version " + std::to_string(version));
    }
    const std::uint8_t algorithm = reader.byte("algorithm");
    if (algorithm > 1) {
        throw DevServerError("unknown v2 algorithm byte " + std::to_string(algorithm));
    }
    OpenedEnvelope opened;
    opened.version = 2;
    opened.algorithm = algorithm == 1 ? "ECIES-P256" : "RSA-OAEP";
    // The inner read takes one length byte and the outer one that many bytes, so an identifier has
    // at most 255 bytes. A length of 0 gives an empty identifier.
    opened.keyId = textOf(reader.take(reader.byte("key identifier length"), "key identifier"));
    opened.sessionId = textOf(reader.take(reader.byte("session identifier length"), "session identifier"));
    const ByteView nonce = reader.take(12, "nonce");
    const ByteView tag = reader.take(16, "tag");
    const ByteView lengthBytes = reader.take(2, "key material length");
    // The length is big-endian: bytes 0x01 0x00 give 256, the size of a key wrapped with RSA-2048.
    const std::size_t materialLength = (std::size_t{lengthBytes[0]} << 8) | lengthBytes[1];
    const ByteView material = reader.take(materialLength, "key material");
    // The ciphertext has no length field; it is whatever follows the key material.
    const ByteView ciphertext = reader.rest();

    // Nothing in the header is authenticated: every field that can be compared with the
    // key it leads to is compared.
    std::shared_ptr<const ServiceKey> recipient;
    if (!opened.sessionId.empty()) {
        recipient = keys.sessionKey(opened.sessionId);
        if (!recipient) {
            throw DevServerError("no per-transaction key for session " + opened.sessionId);
        }
        if (recipient->keyId() != opened.keyId) {
            throw DevServerError("the frame's key identifier \"" + opened.keyId + "\" is not that of session " +
                                 opened.sessionId + "'s key");
        }
    } else {
        recipient = keys.keyById(opened.keyId);
        if (!recipient) {
            throw DevServerError("no key with identifier \"" + opened.keyId + "\"");
        }
        // keyById also searches the session keys, so a session's key can be found by its
        // identifier alone. Such a key is accepted only through its session identifier, in the
        // branch above.
        if (recipient != keys.rsaKey() && recipient != keys.p256Key()) {
            throw DevServerError("key \"" + opened.keyId + "\" belongs to a session, but the frame names none");
        }
    }
    // The algorithm byte decides how the key material is read below, so it must agree with the
    // kind of key: 1 needs an EC key, 0 an RSA key.
    if (recipient->isEc() != (algorithm == 1)) {
        throw DevServerError("the envelope's algorithm does not match its recipient key");
    }
    const Bytes aesKey = algorithm == 1 ? eciesKey(*recipient, material) : unwrapRsaKey(*recipient, material);
    const Bytes plain = aes256GcmOpen(aesKey, nonce, ciphertext, tag);
    opened.plaintext = textOf(plain);

    // The header is not authenticated; the metadata inside the ciphertext is.
    auto json = parseJson(opened.plaintext);
    if (!json || !json->is_object() || !json->contains("meta") || !json->contains("result")) {
        throw DevServerError("the opened v2 plaintext is not a {\"meta\", \"result\"} object");
    }
    const Value& meta = (*json)["meta"];
    // A missing version reads as null, which is unequal to "2.0" and so is refused as well.
    if (!meta.is_object() || meta.value("version", Value()) != "2.0") {
        throw DevServerError("the opened v2 metadata is not version \"2.0\"");
    }
    // The metadata must carry sessionId even when the frame's is empty, because a missing one
    // reads as null and null differs from any string.
    if (meta.value("sessionId", Value()) != opened.sessionId) {
        throw DevServerError("the frame's session identifier differs from the sealed metadata's");
    }
    // meta refers into *json, so this move has to come after the last use of meta.
    opened.json = std::move(*json);
    return opened;
}

OpenedEnvelope openEnvelopeV1(std::string_view jsonText, const KeyRing& keys) {
    const auto parsed = parseJson(jsonText);
    if (!parsed || !parsed->is_object()) {
        throw DevServerError("the v1 envelope is not a JSON object");
    }
    const Value& envelope = *parsed;
    // The integer test comes first because 1.0 would compare equal to 1; it is refused, as is the
    // text "1".
    if (const auto v = envelope.find("v"); v == envelope.end() || !v->is_number_integer() || *v != 1) {
        throw DevServerError("the v1 envelope's \"v\" is not 1");
    }
    OpenedEnvelope opened;
    opened.version = 1;
    opened.keyId = textField(envelope, "key_id");
    opened.tenantId = textField(envelope, "tenant_id");
    const std::string alg = textField(envelope, "alg");
    // The identifier may name a session key too: this form reads no session identifier that could
    // be compared with it.
    const auto recipient = keys.keyById(opened.keyId);
    if (!recipient) {
        throw DevServerError("no key with identifier \"" + opened.keyId + "\"");
    }
    const Bytes nonce = decodeField(envelope, "iv");
    const Bytes ciphertext = decodeField(envelope, "ciphertext");
    const Bytes tag = decodeField(envelope, "tag");
    Bytes aesKey;
    if (alg == "ECIES-P256+A256GCM") {
        opened.algorithm = "ECIES-P256";
        if (!recipient->isEc()) {
            throw DevServerError("an ECIES envelope names an RSA key");
        }
        // Fields of the other algorithm are refused rather than ignored, so an envelope cannot
        // describe two ways to its AES key.
        if (envelope.contains("enc_key")) {
            throw DevServerError("an ECIES envelope carries an RSA-wrapped key \"enc_key\"");
        }
        aesKey = eciesKey(*recipient, decodeField(envelope, "epk"));
    } else if (alg == "RSA-OAEP-256+A256GCM") {
        opened.algorithm = "RSA-OAEP";
        if (recipient->isEc()) {
            throw DevServerError("an RSA envelope names a P-256 key");
        }
        if (envelope.contains("epk")) {
            throw DevServerError("an RSA envelope carries an ephemeral key \"epk\"");
        }
        aesKey = unwrapRsaKey(*recipient, decodeField(envelope, "enc_key"));
    } else {
        throw DevServerError("unknown v1 algorithm \"" + alg + "\"");
    }
    opened.plaintext = textOf(aes256GcmOpen(aesKey, nonce, ciphertext, tag));
    // Unlike v2, plaintext that is not JSON is no error here: json stays null and the text is
    // still returned.
    if (auto json = parseJson(opened.plaintext)) {
        opened.json = std::move(*json);
    }
    return opened;
}

OpenedEnvelope openEnvelope(std::string_view text, const KeyRing& keys) {
    const std::string envelope = trimmed(text);
    if (envelope.empty()) {
        throw DevServerError("the envelope text is empty");
    }
    // "{" is not in the base64 alphabet, so the first character tells the two forms apart.
    if (envelope.front() == '{') {
        return openEnvelopeV1(envelope, keys);
    }
    const auto frame = base64Decode(envelope);
    if (!frame) {
        throw DevServerError("the envelope is neither JSON nor strict base64");
    }
    return openEnvelopeV2(*frame, keys);
}

}  // namespace kestrovan::devserver
