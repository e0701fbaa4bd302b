// The result-key cache loader on arbitrary stored bytes: any entry gives a key with an
// empty session identifier or none, and an entry the library wrote reads back.
#include "KestrovanLive/service/PublicKeyCache.h"

#include <cstdlib>
#include <limits>

using namespace kestrovan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> entry(data, size);
    constexpr double now = 1'700'000'000.5;
    for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{30}, std::int64_t{-5},
                                     std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()}) {
        const auto key = decodePublicKeyCache(entry, limit, now);
        if (!key) continue;
        if (!key->sessionId.empty()) std::abort();
        // What was read is saved and read back unchanged (the texts came from valid JSON).
        const Bytes again = encodePublicKeyCache(*key, now);
        if (decodePublicKeyCache(again, 0, now) != key) std::abort();
    }
    return 0;
}
