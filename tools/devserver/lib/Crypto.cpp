/*
 * Wraps OpenSSL calls in functions that take byte views or keys and return buffers and owning
 * handles, with DevServerError for failures that stop an operation. fail() adds the reason OpenSSL
 * queued, while a GCM tag mismatch or a failed RSA-OAEP decryption gets a fixed message. spkiDer()
 * supplies the encoding that publicKeyPem() wraps as text, and parseSpki() reads that encoding
 * back. The functions share no state except OpenSSL's error queue, so code that swallows an
 * OpenSSL error has to empty the queue, or a later fail() would report a stale reason.
 */
#include "tools/devserver/lib/Crypto.h"

#include "tools/devserver/lib/DevServerError.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace kestrovan::devserver {
namespace {

// Throws with the oldest queued OpenSSL reason, and empties the queue.
[[noreturn]] void fail(const std::string& what) {
    std::string message = what;
    // A code of 0 means OpenSSL queued nothing; the message is then `what` alone, which lets
    // checkedInt() use this function too.
    if (const unsigned long code = ERR_get_error(); code != 0) {
        char reason[256] = {};
        ERR_error_string_n(code, reason, sizeof reason);
        message += " (";
        message += reason;
        message += ")";
    }
    ERR_clear_error();
    throw DevServerError(message);
}

// Guards the narrowing for OpenSSL calls that take an int length: 2147483647 passes, while
// 2147483648 throws instead of turning negative.
int checkedInt(std::size_t size, const char* what) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        fail(std::string(what) + ": input too large");
    }
    return static_cast<int>(size);
}

// OpenSSL's parameter API takes non-const buffers it only reads.
void* readOnly(ByteView bytes) {
    return const_cast<std::uint8_t*>(bytes.data());
}

// unique_ptr does not call this for a null pointer, so a failed fopen is harmless. The result of
// fclose is lost here, which is why savePrivateKeyPem() closes its file by hand.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Never prompts for a pass phrase: encrypted key files are refused.
int noPassword(char*, int, int, void*) { return 0; }

}  // namespace

// The view borrows the characters, so the text must outlive it.
ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Bytes sha256(ByteView data) {
    Bytes digest(32);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        fail("SHA-256 failed");
    }
    return digest;
}

std::string hexLower(ByteView data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    // The high half of the byte goes first: 0xA7 becomes "a7".
    for (const std::uint8_t byte : data) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    // A count of 0 returns an empty buffer without asking the generator. On failure the function
    // throws, so the zero-filled buffer never passes for random bytes.
    if (count > 0 && RAND_bytes(bytes.data(), checkedInt(count, "random bytes")) != 1) {
        fail("secure random generator failed");
    }
    return bytes;
}

std::string randomId(std::string_view prefix) {
    return std::string(prefix) + hexLower(randomBytes(16));
}

// Takes bytes that are already encoded, so a key has to go through spkiDer() first; inside this
// body the parameter hides that function.
std::string keyFingerprint(ByteView spkiDer) {
    const Bytes digest = sha256(spkiDer);
    return hexLower(ByteView(digest).first(8));
}

Bytes spkiDer(const EVP_PKEY& key) {
    // The first call, with no output buffer, only measures the encoding.
    const int length = i2d_PUBKEY(&key, nullptr);
    if (length <= 0) {
        fail("cannot encode the public key");
    }
    Bytes der(static_cast<std::size_t>(length));
    // i2d_PUBKEY moves the pointer it is given past the bytes it wrote, so it gets a separate
    // variable.
    unsigned char* out = der.data();
    if (i2d_PUBKEY(&key, &out) != length) {
        fail("cannot encode the public key");
    }
    return der;
}

PkeyPtr parseSpki(ByteView der) {
    const unsigned char* in = der.data();
    PkeyPtr key(d2i_PUBKEY(nullptr, &in, checkedInt(der.size(), "public key")));
    if (!key) {
        fail("not a DER SubjectPublicKeyInfo");
    }
    // d2i_PUBKEY leaves `in` just after the structure it parsed. With a 91-byte key and one extra
    // byte it stops at 91 of 92, and the input is refused.
    if (in != der.data() + der.size()) {
        throw DevServerError("bytes after the SubjectPublicKeyInfo");
    }
    return key;
}

PkeyPtr loadPrivateKeyPem(const std::filesystem::path& file) {
    const FilePtr in(std::fopen(file.c_str(), "rb"));
    if (!in) {
        throw DevServerError("cannot read the key file " + file.string());
    }
    PkeyPtr key(PEM_read_PrivateKey(in.get(), nullptr, noPassword, nullptr));
    if (!key) {
        fail("no unencrypted PEM private key in " + file.string());
    }
    return key;
}

void savePrivateKeyPem(const EVP_PKEY& key, const std::filesystem::path& file) {
    // Creating the file with open() sets the owner-only mode from the start; fopen() would create
    // it with wider permissions under a usual umask.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw DevServerError("cannot write the key file " + file.string());
    }
    ::fchmod(fd, S_IRUSR | S_IWUSR);  // an existing file keeps its mode through O_CREAT
    // On success the stream owns the descriptor and closes it; on failure the descriptor is still
    // ours to close.
    FilePtr out(::fdopen(fd, "wb"));
    if (!out) {
        ::close(fd);
        throw DevServerError("cannot write the key file " + file.string());
    }
    if (PEM_write_PrivateKey(out.get(), &key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        fail("cannot write the key file " + file.string());
    }
    // Buffered data may reach the disk only at this close, so a write error can first show here.
    // release() keeps FileCloser from closing the stream a second time.
    if (std::fclose(out.release()) != 0) {
        throw DevServerError("cannot write the key file " + file.string());
    }
}

std::string publicKeyPem(const EVP_PKEY& key) {
    const Bytes der = spkiDer(key);
    const std::string body = base64Encode(der);
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    // PEM lines hold 64 characters; a body of 124 gives one line of 64 and one of 60, as substr
    // stops at the end.
    for (std::size_t at = 0; at < body.size(); at += 64) {
        pem += body.substr(at, 64);
        pem += '\n';
    }
    pem += "-----END PUBLIC KEY-----\n";
    return pem;
}

PkeyPtr generateP256Key() {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        fail("cannot generate a P-256 key");
    }
    return key;
}

bool isP256(const EVP_PKEY& key) {
    if (EVP_PKEY_is_a(&key, "EC") != 1) {
        return false;
    }
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(&key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                       &length) != 1) {
        // The failed query may have queued an error that a later, unrelated fail() would otherwise
        // report.
        ERR_clear_error();
        return false;
    }
    // OpenSSL reports the curve as prime256v1 even for a key generated under the name "P-256".
    return std::string_view(group, length) == "prime256v1";
}

bool isRsa(const EVP_PKEY& key) {
    return EVP_PKEY_is_a(&key, "RSA") == 1;
}

int keyBits(const EVP_PKEY& key) {
    return EVP_PKEY_get_bits(&key);
}

Bytes ecdhP256(const EVP_PKEY& privateKey, ByteView peerPoint) {
    // 65 bytes are the 0x04 marker plus 32 bytes each for X and Y; compressed points are refused
    // here.
    if (peerPoint.size() != 65 || peerPoint[0] != 0x04) {
        throw DevServerError("the ephemeral key is not an uncompressed P-256 point");
    }
    PkeyCtxPtr fromData(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!fromData || EVP_PKEY_fromdata_init(fromData.get()) != 1) {
        fail("cannot prepare the ephemeral key");
    }
    // The parameter constructor wants a mutable char pointer, hence the array; the length 0 passed
    // with it means "measure the string".
    char groupName[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, readOnly(peerPoint),
                                          peerPoint.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* rawPeer = nullptr;
    if (EVP_PKEY_fromdata(fromData.get(), &rawPeer, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        fail("the ephemeral key is not a P-256 point");
    }
    const PkeyPtr peer(rawPeer);

    PkeyCtxPtr derive(EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(&privateKey), nullptr));
    // The final 1 asks OpenSSL to validate the peer key. Setting the peer also fails when our
    // private key is not on the same curve.
    if (!derive || EVP_PKEY_derive_init(derive.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(derive.get(), peer.get(), 1) != 1) {
        fail("key agreement refused");
    }
    std::size_t length = 0;
    // This call only asks for the size. Any size but 32 means the agreement did not run on P-256
    // as expected.
    if (EVP_PKEY_derive(derive.get(), nullptr, &length) != 1 || length != 32) {
        fail("key agreement refused");
    }
    Bytes secret(length);
    if (EVP_PKEY_derive(derive.get(), secret.data(), &length) != 1 || length != 32) {
        fail("key agreement refused");
    }
    return secret;
}

Bytes hkdfSha256(ByteView secret, ByteView salt, ByteView info, std::size_t length) {
    const KdfPtr kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    // A failed fetch leads to a null context, so the one check below covers both steps.
    const KdfCtxPtr ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!ctx) {
        fail("HKDF is not available");
    }
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker. Without a salt four slots are used; a
    // further parameter needs a larger array.
    OSSL_PARAM params[5];
    std::size_t count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, readOnly(secret), secret.size());
    // An empty salt is the same as none (HMAC pads its key with zeros); OpenSSL refuses
    // an empty salt parameter.
    if (!salt.empty()) {
        params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, readOnly(salt), salt.size());
    }
    params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, readOnly(info), info.size());
    params[count] = OSSL_PARAM_construct_end();
    Bytes out(length);
    // HKDF-SHA-256 yields at most 255 blocks of 32 bytes, so a length above 8160 fails here.
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        fail("HKDF failed");
    }
    return out;
}

Bytes aes256GcmOpen(ByteView key, ByteView nonce, ByteView ciphertext, ByteView tag) {
    if (key.size() != 32 || nonce.size() != 12 || tag.size() != 16) {
        throw DevServerError("AES-256-GCM needs a 32-byte key, a 12-byte nonce and a 16-byte tag");
    }
    const CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded, because the nonce is read with the length set before.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
        fail("cannot start AES-256-GCM");
    }
    // The spare 16 bytes also keep the buffer non-empty when the ciphertext is empty.
    Bytes plain(ciphertext.size() + 16);
    int written = 0;
    if (!ciphertext.empty() &&
        EVP_DecryptUpdate(ctx.get(), plain.data(), &written, ciphertext.data(),
                          checkedInt(ciphertext.size(), "ciphertext")) != 1) {
        fail("AES-256-GCM failed");
    }
    // The expected tag has to be in place before the final call, which does the comparison.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, readOnly(tag)) != 1) {
        fail("AES-256-GCM failed");
    }
    int tail = 0;
    // `plain` already holds decrypted but unauthenticated bytes at this point; throwing keeps them
    // from the caller. An empty ciphertext is checked against its tag here as well.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &tail) != 1) {
        ERR_clear_error();
        throw DevServerError("the AES-GCM tag does not verify (wrong key or altered ciphertext)");
    }
    plain.resize(static_cast<std::size_t>(written + tail));
    return plain;
}

Bytes rsaOaepSha256Decrypt(const EVP_PKEY& privateKey, ByteView ciphertext) {
    const PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(&privateKey), nullptr));
    // A key that is not RSA is turned away in this chain, when the RSA padding is set.
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1) {
        fail("cannot start RSA-OAEP");
    }
    std::size_t length = 0;
    // The size query gives an upper bound, 256 bytes for a 2048-bit key. The real decryption then
    // lowers `length`, to 32 for a wrapped 32-byte key, and the buffer is cut to that.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &length, ciphertext.data(), ciphertext.size()) != 1) {
        fail("RSA-OAEP decryption failed");
    }
    Bytes plain(length);
    if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &length, ciphertext.data(), ciphertext.size()) != 1) {
        ERR_clear_error();
        throw DevServerError("RSA-OAEP decryption failed (wrong key or altered wrapped key)");
    }
    plain.resize(length);
    return plain;
}

bool ecdsaSha256Verify(const EVP_PKEY& publicKey, ByteView message, ByteView derSignature) {
    const MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr,
                                     const_cast<EVP_PKEY*>(&publicKey)) != 1) {
        fail("cannot start ECDSA verification");
    }
    // The result is 1 for a match, 0 for a mismatch and possibly negative for a malformed
    // signature; everything but 1 becomes false. Only a failed setup throws.
    const int verdict = EVP_DigestVerify(ctx.get(), derSignature.data(), derSignature.size(),
                                         message.data(), message.size());
    ERR_clear_error();
    return verdict == 1;
}

}  // namespace kestrovan::devserver
