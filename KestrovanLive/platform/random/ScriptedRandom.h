#pragma once
// Random sources for tests: a reproducible stream from a seed, and a scripted list of words.

#include "KestrovanLive/platform/random/RandomSource.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrovan {

/// A reproducible stream (SplitMix64) from a seed: the same seed gives the same choices.
class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next64() override;

private:
    std::uint64_t state_;
};

/// Hands out the given words in order. A word w below n makes `uniformIndex(n)` give w, so
/// a test can script choices directly: {0, 0, 2} picks the first, the first and the third.
/// Throws std::out_of_range once the words are used up, so a test notices an extra draw.
class ScriptedRandom final : public RandomSource {
public:
    explicit ScriptedRandom(std::vector<std::uint64_t> words) : words_(std::move(words)) {}

    std::uint64_t next64() override;

    /// Words handed out so far.
    std::size_t draws() const { return next_; }
    /// Words not handed out yet.
    std::size_t remaining() const { return words_.size() - next_; }

private:
    std::vector<std::uint64_t> words_;
    std::size_t next_ = 0;
};

}  // namespace kestrovan
