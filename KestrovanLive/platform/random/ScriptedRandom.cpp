/*
 * Both sources keep their position in a plain member that next64 advances without a lock, so the
 * order of calls decides which word each caller gets.
 */
#include "KestrovanLive/platform/random/ScriptedRandom.h"

#include <stdexcept>

namespace kestrovan {

std::uint64_t SeededRandom::next64() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t ScriptedRandom::next64() {
    if (next_ >= words_.size()) throw std::out_of_range("scripted random words used up");
    return words_[next_++];
}

}  // namespace kestrovan
