/*
 * Fills buffers from OpenSSL's generator, passing its failures on to the caller.
 */
#include "KestrovanLive/service/SecureRandom.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace kestrovan {

bool fillSecureRandom(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int count; larger requests go in slices.
    constexpr std::size_t maxSlice = INT_MAX;
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t slice = std::min(maxSlice, out.size() - done);
        // A failure in a later slice leaves the earlier ones filled, so on false the buffer may be
        // partly random.
        if (RAND_bytes(out.data() + done, static_cast<int>(slice)) != 1) return false;
        done += slice;
    }
    return true;
}

std::optional<Bytes> secureRandomBytes(std::size_t count) {
    Bytes bytes(count);
    // The partly filled buffer is dropped here, so a caller never receives it.
    if (!fillSecureRandom(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace kestrovan
