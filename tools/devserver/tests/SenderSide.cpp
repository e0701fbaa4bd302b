/*
 * Plays the client's part for the tests: it seals results into v1 and v2 envelopes with OpenSSL
 * and builds signed verify requests. Both envelope versions share one path: an AES-256 key is
 * either derived by ECIES or drawn at random and wrapped with RSA, then aesGcmSeal encrypts the
 * text, and the version decides how the parts are packed. Requests go through signSession, which
 * signs digests of the same frames that verifyBody lists. No state is kept between calls; keys and
 * nonces are made afresh each time, so sealing the same input twice gives different output.
 */
#include "tools/devserver/tests/SenderSide.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>


#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace kestrovan::devserver::testing {
namespace {

// This and the three deleters below let unique_ptr release OpenSSL objects on every way out,
// including the exceptions thrown by require.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using KeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Turns a failed step into an exception that names it, so a test stops there instead of going on
// with a half-built envelope. Callers chain OpenSSL calls with &&, so a later call runs only if
// the earlier ones succeeded.
void require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("sender side: ") + what);
    }
}

Bytes random(std::size_t n) {
    Bytes bytes(n);
    require(RAND_bytes(bytes.data(), static_cast<int>(n)) == 1, "random");
    return bytes;
}

Key publicKeyOf(const std::string& spkiB64) {
    const auto der = base64Decode(spkiB64);
    require(der.has_value(), "key base64");
    // d2i_PUBKEY moves the pointer it is given past the bytes it has read, hence a separate
    // variable.
    const unsigned char* in = der->data();
    Key key(d2i_PUBKEY(nullptr, &in, static_cast<long>(der->size())));
    require(key != nullptr, "key DER");
    return key;
}

// What one AES-GCM encryption yields: a 12-byte nonce, a 16-byte tag and a ciphertext as long as
// the plaintext. The opener needs all three.
struct Box {
    Bytes nonce, ciphertext, tag;
};

Box aesGcmSeal(const Bytes& key, const std::string& plaintext) {
    // The nonce is new for every call. The ciphertext buffer gets 16 spare bytes, which the resize
    // below removes: a 100-byte text starts with 116 and ends with 100.
    Box box{random(12), Bytes(plaintext.size() + 16), Bytes(16)};
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int tail = 0;
    // The order is fixed: the tag can be fetched only after EncryptFinal has finished the message.
    require(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.nonce.data()) == 1 &&
                EVP_EncryptUpdate(ctx.get(), box.ciphertext.data(), &length,
                                  reinterpret_cast<const unsigned char*>(plaintext.data()),
                                  static_cast<int>(plaintext.size())) == 1 &&
                EVP_EncryptFinal_ex(ctx.get(), box.ciphertext.data() + length, &tail) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, box.tag.data()) == 1,
            "AES-GCM");
    box.ciphertext.resize(static_cast<std::size_t>(length + tail));
    return box;
}

// Encrypts the AES key with RSA-OAEP, using SHA-256 both for the label hash and for MGF1. The
// opener has to use the same pair, or unwrapping fails.
Bytes rsaWrap(const Bytes& aesKey, const std::string& spkiB64) {
    const Key key = publicKeyOf(spkiB64);
    KeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::size_t length = 0;
    require(EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
                EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) == 1 &&
                EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) == 1 &&
                EVP_PKEY_encrypt(ctx.get(), nullptr, &length, aesKey.data(), aesKey.size()) == 1,
            "RSA-OAEP");
    // The call above had no output buffer and only reported the size needed, for example 256 bytes
    // for a 2048-bit key. The second call does the encryption.
    Bytes wrapped(length);
    require(EVP_PKEY_encrypt(ctx.get(), wrapped.data(), &length, aesKey.data(), aesKey.size()) == 1, "RSA-OAEP");
    wrapped.resize(length);
    return wrapped;
}

// ECIES: ephemeral ECDH, HKDF-SHA-256 (empty salt, "kestrovan-ecies-v1"); returns the
// 65-byte ephemeral point and the derived AES key.
std::pair<Bytes, Bytes> eciesKey(const std::string& spkiB64) {
    const Key recipient = publicKeyOf(spkiB64);
    // A new key pair for every envelope, so the same recipient gets a different AES key each time.
    Key ephemeral(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    require(ephemeral != nullptr, "ephemeral key");
    KeyCtx agree(EVP_PKEY_CTX_new(ephemeral.get(), nullptr));
    std::size_t secretLength = 0;
    // Setting the peer fails if the recipient's key is not on the same curve, so an RSA key passed
    // by mistake ends here.
    require(EVP_PKEY_derive_init(agree.get()) == 1 && EVP_PKEY_derive_set_peer(agree.get(), recipient.get()) == 1 &&
                EVP_PKEY_derive(agree.get(), nullptr, &secretLength) == 1,
            "ECDH");
    Bytes secret(secretLength);
    // For P-256 the shared secret is the 32-byte x coordinate of the agreed point. It serves only
    // as input to HKDF and is never used as the AES key itself.
    require(EVP_PKEY_derive(agree.get(), secret.data(), &secretLength) == 1 && secretLength == 32, "ECDH");

    KeyCtx hkdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    // The opener must feed the same bytes into HKDF, or it derives another key and the tag check
    // fails. The terminating null is not part of them, since the length comes from size().
    static const std::string info = "kestrovan-ecies-v1";
    Bytes aesKey(32);
    std::size_t keyLength = aesKey.size();
    require(EVP_PKEY_derive_init(hkdf.get()) == 1 && EVP_PKEY_CTX_set_hkdf_md(hkdf.get(), EVP_sha256()) == 1 &&
                EVP_PKEY_CTX_set1_hkdf_key(hkdf.get(), secret.data(), static_cast<int>(secret.size())) == 1 &&
                EVP_PKEY_CTX_add1_hkdf_info(hkdf.get(), reinterpret_cast<const unsigned char*>(info.data()),
                                            static_cast<int>(info.size())) == 1 &&
                EVP_PKEY_derive(hkdf.get(), aesKey.data(), &keyLength) == 1,
            "HKDF");

    Bytes point(65);
    std::size_t pointLength = 0;
    // The uncompressed form is one lead byte plus 32 bytes each for x and y, 65 in all. The length
    // check rules out a compressed point, which would have 33.
    require(EVP_PKEY_get_octet_string_param(ephemeral.get(), "encoded-pub-key", point.data(), point.size(),
                                            &pointLength) == 1 &&
                pointLength == 65,
            "ephemeral point");
    return {point, aesKey};
}

std::string hex(const unsigned char* data, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        // High half first, then the low half: 0xA5 gives index 10, 'a', and then index 5, '5'.
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string sha256Hex(const std::string& text) {
    unsigned char digest[32];
    unsigned int length = 0;
    require(EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) == 1, "SHA-256");
    return hex(digest, length);
}

void append(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

// Wraps the result with its meta block, encrypts both and packs the binary v2 frame. The session
// id appears twice, in the clear header and inside the encrypted meta. A non-null metaSessionId
// replaces only the inner one, which lets a test make the two disagree.
Bytes sealV2Frame(const Value& result, const Recipient& recipient, const std::string* metaSessionId) {
    const long long now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Value plaintext{{"meta",
                           {{"version", "2.0"},
                            {"sessionId", metaSessionId ? *metaSessionId : recipient.sessionId},
                            {"transactionId", "txn-1"},
                            {"sdkVersion", "ios-2.0.0-beta.69"},
                            {"nonce", base64Encode(random(12))},
                            {"timestamp", now}}},
                          {"result", result}};
    const std::string text = toJson(plaintext);
    // The key material that travels with the frame: the ephemeral point for ECIES, the wrapped AES
    // key for RSA.
    Bytes material;
    Box box;
    if (recipient.ecies) {
        auto [point, aesKey] = eciesKey(recipient.spkiB64);
        material = point;
        box = aesGcmSeal(aesKey, text);
    } else {
        const Bytes aesKey = random(32);
        box = aesGcmSeal(aesKey, text);
        material = rsaWrap(aesKey, recipient.spkiB64);
    }
    // The frame starts with two fixed bytes and a kind byte, 1 for ECIES and 0 for RSA. Then come
    // the key id, session id, nonce, tag, key material and ciphertext, in this order.
    Bytes frame{0xA5, 0x01, static_cast<std::uint8_t>(recipient.ecies ? 1 : 0)};
    // Each id is preceded by its length in one byte, so it can have at most 255 bytes. An empty
    // session id is just a zero byte.
    frame.push_back(static_cast<std::uint8_t>(recipient.keyId.size()));
    append(frame, recipient.keyId);
    frame.push_back(static_cast<std::uint8_t>(recipient.sessionId.size()));
    append(frame, recipient.sessionId);
    frame.insert(frame.end(), box.nonce.begin(), box.nonce.end());
    frame.insert(frame.end(), box.tag.begin(), box.tag.end());
    // The material length takes two bytes, high byte first: 65 becomes 0x00 0x41, and 256 becomes
    // 0x01 0x00.
    frame.push_back(static_cast<std::uint8_t>(material.size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(material.size() & 0xFF));
    frame.insert(frame.end(), material.begin(), material.end());
    // The ciphertext has no length of its own; it comes last and runs to the end of the frame.
    frame.insert(frame.end(), box.ciphertext.begin(), box.ciphertext.end());
    return frame;
}

std::string sealV2(const Value& result, const Recipient& recipient, const std::string* metaSessionId) {
    return base64Encode(sealV2Frame(result, recipient, metaSessionId));
}

// Seals the text exactly as given, without the meta block of v2, and packs the parts as base64
// fields of a JSON object. An ECIES envelope carries the ephemeral point in epk, an RSA one the
// wrapped key in enc_key, and alg names which of them to expect.
std::string sealV1(const std::string& plaintext, const std::string& spkiB64, const std::string& tenantId, bool ecies) {
    nlohmann::json envelope;  // sorted keys
    envelope["v"] = 1;
    envelope["tenant_id"] = tenantId;
    envelope["key_id"] = fingerprintOf(spkiB64);
    Box box;
    if (ecies) {
        auto [point, aesKey] = eciesKey(spkiB64);
        box = aesGcmSeal(aesKey, plaintext);
        envelope["alg"] = "ECIES-P256+A256GCM";
        envelope["epk"] = base64Encode(point);
    } else {
        const Bytes aesKey = random(32);
        box = aesGcmSeal(aesKey, plaintext);
        envelope["alg"] = "RSA-OAEP-256+A256GCM";
        envelope["enc_key"] = base64Encode(rsaWrap(aesKey, spkiB64));
    }
    envelope["iv"] = base64Encode(box.nonce);
    envelope["ciphertext"] = base64Encode(box.ciphertext);
    envelope["tag"] = base64Encode(box.tag);
    return envelope.dump();
}

// Names a key by the first 8 bytes of the SHA-256 of its DER form, written as 16 hex digits. The
// base64 is decoded first, so the hash covers the key bytes and not their text form.
std::string fingerprintOf(const std::string& spkiB64) {
    const auto der = base64Decode(spkiB64);
    require(der.has_value(), "key base64");
    unsigned char digest[32];
    unsigned int length = 0;
    require(EVP_Digest(der->data(), der->size(), digest, &length, EVP_sha256(), nullptr) == 1, "SHA-256");
    return hex(digest, 8);
}

// Signs the nonce, the frame digests and the time with ECDSA. The key pair is made for this call,
// and its public half goes into the returned object, so a receiver can check the signature with
// nothing else but the frames.
Value signSession(const std::string& nonce, const std::vector<std::string>& frames, long long signedAt) {
    std::vector<std::string> digests;
    for (const auto& frame : frames) {
        // The digest is taken over the frame string as passed in; verifyBody passes base64 text,
        // so that text is hashed and not the decoded image.
        digests.push_back(sha256Hex(frame));
    }
    // Sorting makes the signed message independent of the order of the frames.
    std::sort(digests.begin(), digests.end());
    std::string joined;
    for (const auto& digest : digests) {
        joined += (joined.empty() ? "" : ",") + digest;
    }
    // With nonce "n", digests "b2" and "a1" (shortened) and time 5, the message is "n|a1,b2|5".
    // Without frames it is "n||5".
    const std::string message = nonce + "|" + joined + "|" + std::to_string(signedAt);

    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::size_t length = 0;
    require(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                               message.size()) == 1,
            "ECDSA");
    Bytes signature(length);
    require(EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) == 1,
            "ECDSA");
    // The first call reported the largest possible size. A DER-encoded ECDSA signature is often a
    // little shorter, so the buffer is cut to the length really written.
    signature.resize(length);
    const int derLength = i2d_PUBKEY(key.get(), nullptr);
    Bytes der(static_cast<std::size_t>(derLength));
    // i2d_PUBKEY advances this pointer as it writes, so der.data() itself is not handed over.
    unsigned char* out = der.data();
    i2d_PUBKEY(key.get(), &out);
    return Value{{"alg", "ES256"},
                 {"public_key", base64Encode(der)},
                 {"signature", base64Encode(signature)},
                 {"signed_at", signedAt},
                 {"nonce", nonce}};
}

// Makes 46 bytes with the start and end markers of a JPEG around a pattern, not a picture that can
// be decoded. Byte i of the pattern is seed * 31 + i * 7 modulo 256, so seed 1 starts 31, 38, 45.
// Seeds that differ by a multiple of 256 give the same image.
std::string fakeJpeg(int seed) {
    Bytes bytes{0xFF, 0xD8, 0xFF, 0xE0};
    for (int i = 0; i < 40; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(seed * 31 + i * 7));
    }
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return base64Encode(bytes);
}

// Builds a complete verify request. The signature covers this nonce and these frames, so a test
// that changes either of them in the returned body also has to replace session_signature.
Value verifyBody(const std::string& requestId, const std::string& nonce, const std::vector<std::string>& frames) {
    Value frameList = Value::array();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The first frame proves no action and carries null; each later one claims the blink that
        // client_actions lists. A single frame therefore gives a request without proof of the
        // action.
        frameList.push_back({{"image_b64", frames[i]}, {"proves_action", i == 0 ? Value() : Value("blink")}});
    }
    return Value{{"request_id", requestId},
                 {"session_id", "3f2a5b1c-0000-4000-8000-000000000001"},
                 {"nonce", nonce},
                 {"frames", frameList},
                 {"client_actions", {"blink"}},
                 {"pad", {{"screen_score", 0.1}, {"peak", 0.2}, {"frames", 12}, {"verdict", "genuine"}, {"local_gate", false}}},
                 {"face_engine", "vision"},
                 {"assurance", "standard"},
                 {"session_signature", signSession(nonce, frames, 1'700'000'000'000LL)},
                 {"frame_integrity",
                  {{"frames", frames.size()},
                   {"unique", frames.size()},
                   {"exact_duplicate_pairs", 0},
                   {"near_duplicate_pairs", 0},
                   {"max_identical_run", 1},
                   {"looped", false},
                   {"analyzer", "ios.frame_freshness.v1"}}},
                 {"screen_captured", false},
                 {"camera_source", {{"position", "front"}}},
                 {"challenge_ux", {{"timeouts", 0}, {"swaps", 0}}}};
}

}  // namespace kestrovan::devserver::testing
