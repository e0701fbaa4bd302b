#pragma once
// The source of the session's random choices (the challenge plan and its shuffles, the
// pause before an action, the flash colour) and the unbiased draws made from it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kestrovan {

/// A stream of uniformly distributed 64-bit words. Implementations: `SystemRandom` (the
/// operating system's generator) and, for tests, `SeededRandom` and `ScriptedRandom`.
/// The draws built on the words are non-virtual, so every source makes the same choice
/// from the same words.
class RandomSource {
public:
    RandomSource() = default;
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;
    virtual ~RandomSource() = default;

    /// The next 64 uniformly random bits.
    virtual std::uint64_t next64() = 0;

    /// A uniform whole number in 0..n-1, unbiased: a word is drawn again while it falls in
    /// the incomplete last block of n values (word >= 2^64 - (2^64 mod n)), then reduced
    /// modulo n. n = 1 gives 0 without drawing. Throws std::invalid_argument for n = 0.
    std::uint64_t uniformIndex(std::uint64_t n);

    /// Fisher-Yates in place: for each position j from the first to the second-to-last,
    /// swaps it with the position j + uniformIndex(size - j).
    template <class T>
    void shuffle(std::vector<T>& items) {
        const std::size_t size = items.size();
        for (std::size_t j = 0; j + 1 < size; ++j) {
            const auto k = j + static_cast<std::size_t>(uniformIndex(size - j));
            if (k != j) std::swap(items[j], items[k]);
        }
    }
};

/// The operating system's generator (getrandom(2), non-blocking once the kernel's pool is
/// initialised). Stateless; any thread.
class SystemRandom final : public RandomSource {
public:
    /// Throws std::system_error in the (never observed) case that the kernel refuses.
    std::uint64_t next64() override;

    /// One shared instance for the process; it holds no state.
    static const std::shared_ptr<RandomSource>& shared();
};

}  // namespace kestrovan
