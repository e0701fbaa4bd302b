/*
 * Holds secret bytes in a vector and overwrites them before their storage is released or replaced.
 */
#include "KestrovanLive/service/SecretBytes.h"

#include <openssl/crypto.h>

#include <utility>

namespace kestrovan {

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // Wiped first, because the vector's move assignment would free the old storage with its
        // contents intact.
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

}  // namespace kestrovan
