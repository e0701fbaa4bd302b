#pragma once
// Owning handles for the OpenSSL objects the service code uses (internal to the library).

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

namespace kestrovan::ossl {

/// Calls the OpenSSL free function `Free` on the held pointer.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* object) const noexcept {
        Free(object);
    }
};

/// A key (public, or a key pair).
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<&EVP_PKEY_free>>;
/// A key operation context (key generation, derivation, encryption, decryption).
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<&EVP_PKEY_CTX_free>>;
/// A symmetric cipher context.
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<&EVP_CIPHER_CTX_free>>;
/// A digest or signing context.
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<&EVP_MD_CTX_free>>;
/// A fetched key-derivation algorithm.
using Kdf = std::unique_ptr<EVP_KDF, Deleter<&EVP_KDF_free>>;
/// A key-derivation context.
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, Deleter<&EVP_KDF_CTX_free>>;
/// A fetched MAC algorithm.
using Mac = std::unique_ptr<EVP_MAC, Deleter<&EVP_MAC_free>>;
/// A MAC context.
using MacCtx = std::unique_ptr<EVP_MAC_CTX, Deleter<&EVP_MAC_CTX_free>>;

}  // namespace kestrovan::ossl
