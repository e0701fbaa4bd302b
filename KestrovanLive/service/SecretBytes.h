#pragma once
// A byte buffer for key material that is wiped when it goes away.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrovan {

/// Fixed-size secret bytes (an AES key, a shared secret). The contents are overwritten
/// with OPENSSL_cleanse on destruction and before a move-assignment replaces them.
/// Move-only, so a secret is never duplicated by accident.
class SecretBytes {
public:
    /// `size` zero bytes.
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    SecretBytes(SecretBytes&& other) noexcept = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::span<std::uint8_t> span() { return bytes_; }
    std::span<const std::uint8_t> span() const { return bytes_; }

private:
    void wipe();

    std::vector<std::uint8_t> bytes_;
};

}  // namespace kestrovan
