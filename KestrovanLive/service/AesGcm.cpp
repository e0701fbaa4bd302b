#include "KestrovanLive/service/AesGcm.h"

#include "KestrovanLive/service/OpenSslHandles.h"
#include "KestrovanLive/service/SecureRandom.h"

#include <climits>

namespace kestrovan {

std::optional<AesGcmBox> aesGcmSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) {
    if (key.size() != aesKeySize || plaintext.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;

    AesGcmBox box;
    box.nonce.resize(aesGcmNonceSize);
    if (!fillSecureRandom(box.nonce)) return std::nullopt;

    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    // 12 bytes is GCM's default nonce length, so no length call is needed before the key.
    if (EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), box.nonce.data(), nullptr) != 1) {
        return std::nullopt;
    }

    box.ciphertext.resize(plaintext.size());
    int written = 0;
    if (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), box.ciphertext.data(), &written, plaintext.data(),
                                                static_cast<int>(plaintext.size())) != 1) {
        return std::nullopt;
    }
    int tail = 0;
    // GCM is a stream mode: the final call writes nothing, but it completes the tag.
    if (EVP_EncryptFinal_ex(ctx.get(), box.ciphertext.data() + written, &tail) != 1) return std::nullopt;
    if (static_cast<std::size_t>(written) + static_cast<std::size_t>(tail) != plaintext.size()) return std::nullopt;

    box.tag.resize(aesGcmTagSize);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(aesGcmTagSize), box.tag.data()) != 1) {
        return std::nullopt;
    }
    return box;
}

}  // namespace kestrovan
