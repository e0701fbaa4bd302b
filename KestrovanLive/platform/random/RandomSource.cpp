/*
 * Supplies random words from the kernel and turns words into unbiased indexes by rejection.
 */
#include "KestrovanLive/platform/random/RandomSource.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kestrovan {

std::uint64_t RandomSource::uniformIndex(std::uint64_t n) {
    if (n == 0) throw std::invalid_argument("uniformIndex needs a non-empty range");
    if (n == 1) return 0;
    // 2^64 mod n, computed in 64-bit arithmetic: (2^64 - n) mod n.
    const std::uint64_t remainder = (0 - n) % n;
    // For n = 10 the remainder is 6, so the top 6 words are redrawn; keeping them would make 0 to
    // 5 slightly likelier than 6 to 9.
    const std::uint64_t limit = 0 - remainder;  // 2^64 - remainder; 0 stands for 2^64
    for (;;) {
        const std::uint64_t word = next64();
        // When n is a power of two the limit wraps to 0 and would reject every word, hence the
        // separate test.
        if (remainder == 0 || word < limit) return word % n;
    }
}

std::uint64_t SystemRandom::next64() {
    unsigned char bytes[sizeof(std::uint64_t)];
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked, so the loop continues where the last call
    // stopped.
    while (filled < sizeof bytes) {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

const std::shared_ptr<RandomSource>& SystemRandom::shared() {
    static const std::shared_ptr<RandomSource> instance = std::make_shared<SystemRandom>();
    return instance;
}

}  // namespace kestrovan
