// Cost of sealing a result and signing a submission, beside the bare OpenSSL primitives
// they are built from, so the overhead of the envelope code itself is visible. BM_SealV2_*
// seal from the texts (key decoded and payload parsed every time); BM_SealV2Decoded_* from
// a key decoded once and a payload value, as a session seals. The primitives of an ECIES
// seal are BM_Bare_EcdhHkdf plus BM_Bare_AesGcm256_10k; of an RSA seal,
// BM_Bare_RsaOaep4096Encrypt plus BM_Bare_AesGcm256_10k.

#include "KestrovanLive/platform/value/Base64.h"
#include "KestrovanLive/service/KeyTransport.h"
#include "KestrovanLive/service/OpenSslHandles.h"
#include "KestrovanLive/service/ResultEnvelope.h"
#include "KestrovanLive/service/SealingKey.h"
#include "KestrovanLive/service/SessionSigner.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kestrovan;

// Does not return, so callers can go on after a failed check without handling the error
// themselves.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::abort();
}

// A positive rsaBits selects an RSA key of that size; zero selects the P-256 curve, so the "EC"
// callers pass 0. EVP_PKEY_keygen_init() must come before either parameter is set.
ossl::Pkey generate(const char* type, int rsaBits) {
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) fail("keygen init");
    // The conditional binds more loosely than !=, so each arm is a complete failure test and just
    // the setter that suits the key type is called.
    if (rsaBits > 0 ? EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), rsaBits) != 1
                    : EVP_PKEY_CTX_set_group_name(ctx.get(), "P-256") != 1) {
        fail("keygen parameters");
    }
    // A null pointer makes EVP_PKEY_generate() allocate the key; the returned handle then takes
    // ownership of it.
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &raw) != 1) fail("keygen");
    return ossl::Pkey(raw);
}

Bytes spkiOf(EVP_PKEY* key) {
    // The first call, with a null output, only reports the DER length, which sizes the buffer for
    // the second.
    Bytes der(static_cast<std::size_t>(i2d_PUBKEY(key, nullptr)));
    // i2d_PUBKEY() moves the pointer it is given past the bytes written, so it gets a separate
    // cursor.
    unsigned char* cursor = der.data();
    if (i2d_PUBKEY(key, &cursor) <= 0) fail("i2d_PUBKEY");
    return der;
}

// Recipient keys, made once outside every timed loop.
struct Keys {
    // Members initialise in declaration order: the key pairs must stay above their DER forms, and
    // those above the base64 texts made from them.
    ossl::Pkey rsa = generate("RSA", 4096);
    ossl::Pkey ec = generate("EC", 0);
    Bytes rsaSpki = spkiOf(rsa.get());
    Bytes ecSpki = spkiOf(ec.get());
    std::string rsaB64 = base64Encode(rsaSpki);
    std::string ecB64 = base64Encode(ecSpki);
};

const Keys& keys() {
    // Built on the first call and shared afterwards, so the slow RSA-4096 generation happens once
    // per process.
    static const Keys k;
    return k;
}

// A result payload of about 10 kB.
const std::string& payload10k() {
    static const std::string text = [] {
        // The opening is 41 bytes and each repeated element 52, so the loop stops after 195
        // elements at 10181 bytes; the 25-byte ending makes 10206, just under 10 * 1024.
        std::string t = R"({"outcome":"live","score":0.97,"frames":[)";
        while (t.size() < 10 * 1024 - 64) t += R"({"image_type":"action","tag":"turn_left","ok":true},)";
        // The repeated elements each end in a comma, so this last one, without a comma, is what
        // keeps the array valid JSON for the benchmarks that parse it.
        t += R"({"image_type":"selfie"}]})";
        return t;
    }();
    return text;
}

// Returns a view that owns nothing: the string must outlive it, as the static payload does.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void BM_SealV2_Ecies(benchmark::State& state) {
    // Calling keys() here, ahead of the loop, keeps key generation out of the measured time.
    const ResolvedEncKey key{"kid", keys().ecB64, "ECIES-P256", "session"};
    for (auto _ : state) benchmark::DoNotOptimize(sealResultV2(payload10k(), key, "ios-2.0.0-beta.69", "tx"));
    // Throughput counts the plaintext bytes, not the size of the sealed envelope, so the sealing
    // benchmarks can be compared with one another and with bare AES-GCM.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(payload10k().size()));
}
BENCHMARK(BM_SealV2_Ecies);

void BM_SealV2_Rsa4096(benchmark::State& state) {
    const ResolvedEncKey key{"kid", keys().rsaB64, "RSA-4096", ""};
    for (auto _ : state) benchmark::DoNotOptimize(sealResultV2(payload10k(), key, "ios-2.0.0-beta.69", "tx"));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(payload10k().size()));
}
BENCHMARK(BM_SealV2_Rsa4096);

// Once the key is resolved: decoded and checked once, the payload at hand as a value.
void BM_SealV2Decoded_Ecies(benchmark::State& state) {
    const SealingKey key(ResolvedEncKey{"kid", keys().ecB64, "ECIES-P256", "session"});
    // Dereferenced without a check, which relies on payload10k() being valid JSON. Parsing before
    // the loop leaves its cost out, so the gap to BM_SealV2_Ecies shows what working from texts
    // adds.
    const Value payload = *parseJson(payload10k());
    for (auto _ : state) benchmark::DoNotOptimize(sealResultV2(payload, key, "ios-2.0.0-beta.69", "tx"));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(payload10k().size()));
}
BENCHMARK(BM_SealV2Decoded_Ecies);

void BM_SealV2Decoded_Rsa4096(benchmark::State& state) {
    const SealingKey key(ResolvedEncKey{"kid", keys().rsaB64, "RSA-4096", ""});
    const Value payload = *parseJson(payload10k());
    for (auto _ : state) benchmark::DoNotOptimize(sealResultV2(payload, key, "ios-2.0.0-beta.69", "tx"));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(payload10k().size()));
}
BENCHMARK(BM_SealV2Decoded_Rsa4096);

void BM_SealV1_Rsa4096(benchmark::State& state) {
    // This call takes the payload as raw bytes and the key as base64 text on each iteration, so
    // handling the key text is part of the time.
    for (auto _ : state) benchmark::DoNotOptimize(sealResultV1(bytesOf(payload10k()), "t", keys().rsaB64, "RSA-OAEP-256"));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(payload10k().size()));
}
BENCHMARK(BM_SealV1_Rsa4096);

void BM_SealV1_Ecies(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sealResultV1(bytesOf(payload10k()), "t", keys().ecB64, "ECIES-P256"));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(payload10k().size()));
}
BENCHMARK(BM_SealV1_Ecies);

// ---- bare OpenSSL primitives ----

void BM_Bare_AesGcm256_10k(benchmark::State& state) {
    unsigned char key[32], nonce[12], tag[16];
    RAND_bytes(key, sizeof key);
    const std::string& plain = payload10k();
    // GCM adds no padding, so the ciphertext is as long as the plaintext; the tag is kept apart.
    Bytes out(plain.size());
    for (auto _ : state) {
        // A GCM nonce must not repeat under one key, so a new one is drawn per encryption and its
        // cost is included.
        RAND_bytes(nonce, sizeof nonce);
        ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
        int n = 0, tail = 0;
        EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key, nonce, nullptr);
        EVP_EncryptUpdate(ctx.get(), out.data(), &n, bytesOf(plain).data(), int(plain.size()));
        // Finishing writes no further bytes in GCM, but it computes the tag, so it has to come
        // before the tag is read.
        EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail);
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(plain.size()));
}
BENCHMARK(BM_Bare_AesGcm256_10k);

// One ephemeral key pair, one ECDH and one HKDF: the key-agreement half of ECIES.
void BM_Bare_EcdhHkdf(benchmark::State& state) {
    // d2i_PUBKEY() advances the pointer it reads through, so it works on this copy. The peer then
    // holds just the public half, as a sender would have it.
    const unsigned char* cursor = keys().ecSpki.data();
    const ossl::Pkey peer(d2i_PUBKEY(nullptr, &cursor, long(keys().ecSpki.size())));
    const ossl::Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    for (auto _ : state) {
        // The ephemeral pair is generated inside the loop on purpose: its cost belongs to the key
        // agreement being measured.
        const ossl::Pkey own = generate("EC", 0);
        ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
        unsigned char secret[32], out[32];
        // Holds the buffer's capacity going in and the secret's real length coming out, which the
        // HKDF key parameter below uses. A P-256 secret is 32 bytes.
        std::size_t length = sizeof secret;
        EVP_PKEY_derive_init(ctx.get());
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get());
        EVP_PKEY_derive(ctx.get(), secret, &length);
        ossl::KdfCtx kctx(EVP_KDF_CTX_new(kdf.get()));
        // The constructors take non-const pointers, hence the casts. A length of 0 has the digest
        // name measured as a C string, and the end entry terminates the array. With no salt given,
        // HKDF uses a block of zeros.
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret, length),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(eciesInfo.data()),
                                              eciesInfo.size()),
            OSSL_PARAM_construct_end(),
        };
        EVP_KDF_derive(kctx.get(), out, sizeof out, params);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Bare_EcdhHkdf);

void BM_Bare_RsaOaep4096Encrypt(benchmark::State& state) {
    unsigned char aesKey[32];
    RAND_bytes(aesKey, sizeof aesKey);
    // RSA ciphertext is as long as the modulus: 4096 / 8 = 512 bytes.
    Bytes out(512);
    for (auto _ : state) {
        ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, keys().rsa.get(), nullptr));
        // Order matters: the operation must be initialised before the padding is chosen, and OAEP
        // must be chosen before its two digests can be set. With SHA-256, OAEP leaves room for 512
        // - 2 * 32 - 2 = 446 bytes, so the 32-byte key fits.
        EVP_PKEY_encrypt_init(ctx.get());
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING);
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256());
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256());
        // Reset on each pass, because EVP_PKEY_encrypt() reads it as the capacity and overwrites
        // it with the length written.
        std::size_t length = out.size();
        EVP_PKEY_encrypt(ctx.get(), out.data(), &length, aesKey, sizeof aesKey);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Bare_RsaOaep4096Encrypt);

// ---- session signature ----

void BM_SignEightFrames60k(benchmark::State& state) {
    std::vector<std::string> frames;
    for (int i = 0; i < 8; ++i) {
        // 46080 bytes divide evenly by 3, so the base64 is exactly 61440 characters with no
        // padding.
        Bytes jpeg(45 * 1024);  // 45 kB of bytes is 60 kB of base64
        RAND_bytes(jpeg.data(), int(jpeg.size()));
        frames.push_back(base64Encode(jpeg));
    }
    for (auto _ : state) {
        // A fresh signer per signature, as a submission makes one.
        benchmark::DoNotOptimize(SessionSigner().sign("nonce", frames, 1718000000000));
    }
    // Counts the base64 text of the eight equally long frames, 8 * 61440 = 491520 bytes per
    // signature, not the raw bytes behind it.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 8 * std::int64_t(frames[0].size()));
}
BENCHMARK(BM_SignEightFrames60k);

}  // namespace

BENCHMARK_MAIN();
