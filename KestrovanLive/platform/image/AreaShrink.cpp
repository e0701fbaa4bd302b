#include "KestrovanLive/platform/image/AreaShrink.h"

#include "KestrovanLive/platform/runtime/CpuFeatures.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_AREA_AVX2 1
#endif

namespace kestrovan {
namespace {

// Row weights sum to 2^15. The row pass multiplies (pixel << 8) by a weight and keeps the
// high 16 bits, so a row sum is the weighted mean times 2^7, at most 255 << 7 = 32640, which
// leaves room in a signed 16-bit lane. Column weights sum to 2^14, so a column sum, the mean
// times 2^21, stays below 2^31.
constexpr int kRowWeightBits = 15;
constexpr int kColumnWeightBits = 14;
constexpr int kOutputShift = 7 + kColumnWeightBits;
// Rows summed exactly (see wholeUnits): a weight is at most 64, so that a pair of them weighs at
// most 128 and a byte pair's weighted sum stays below the saturation of a byte multiply-add; an
// output row spans at most 128 units, so that a row sum of 255s is a signed 16-bit value; and
// an output row reads at most 8 rows.
constexpr int kMaxExactWeight = 64;
constexpr int kMaxExactUnits = 128;
constexpr int kMaxExactRows = 8;
constexpr int kChannels = Bitmap::bytesPerPixel;

// How the output lines of one axis cover its source lines. Measured in units of 1/n of a
// source line (N source lines, n output lines), source line i spans [i*n, (i+1)*n) and
// output line x spans [x*N, (x+1)*N), so every overlap is a whole number. Each output line
// reads `taps` consecutive lines from `first`; lines it does not cover weigh 0. The weights
// are the running overlap rounded to the weight scale, differenced, so they sum exactly to
// the scale and no partial sum is off by more than half a unit.
struct Axis {
    int taps = 0;
    std::vector<int> first;
    std::vector<std::uint16_t> weights;  // `taps` per output line
    std::int64_t largest = 0;            // the largest weight, before it is stored in 16 bits

    const std::uint16_t* weightsOf(int line) const { return weights.data() + static_cast<std::size_t>(line) * taps; }
};

// The weights of one output line sum to scale / divisor. `lines` is how many lines may be read:
// the source's, or one more when the reader pads the row with a zero pixel. `evenTaps` rounds
// the tap count up to an even number.
struct Scale {
    std::int64_t scale;
    std::int64_t divisor = 1;
};

Axis makeAxis(int source, int target, Scale sum, int lines, bool evenTaps) {
    const std::int64_t big = source;
    const std::int64_t small = target;
    // The coverage repeats every `period` output lines, shifted by `shift` source lines.
    const std::int64_t common = std::gcd(big, small);
    const std::int64_t period = small / common;
    const std::int64_t shift = big / common;
    Axis axis;
    for (std::int64_t x = 0; x < std::min(small, period); ++x) {
        const std::int64_t begin = x * big / small;
        const std::int64_t end = ((x + 1) * big + small - 1) / small;
        axis.taps = std::max(axis.taps, static_cast<int>(end - begin));
    }
    if (evenTaps && axis.taps % 2 != 0) ++axis.taps;
    axis.taps = std::min(axis.taps, lines);
    axis.first.resize(static_cast<std::size_t>(target));
    axis.weights.assign(static_cast<std::size_t>(target) * static_cast<std::size_t>(axis.taps), 0);
    const std::int64_t unit = big * sum.divisor;
    const std::int64_t lastFirst = std::int64_t{lines} - axis.taps;
    const auto taps = static_cast<std::size_t>(axis.taps);
    for (std::int64_t x = 0; x < small; ++x) {
        const auto at = static_cast<std::size_t>(x);
        std::uint16_t* weights = axis.weights.data() + at * taps;
        // A window a period on that the edge does not pull in has the same weights.
        if (x >= period && axis.first[at - static_cast<std::size_t>(period)] + shift <= lastFirst) {
            const auto earlier = at - static_cast<std::size_t>(period);
            axis.first[at] = static_cast<int>(axis.first[earlier] + shift);
            std::copy_n(axis.weights.data() + earlier * taps, taps, weights);
            continue;
        }
        const std::int64_t lo = x * big;
        const std::int64_t hi = (x + 1) * big;
        const std::int64_t first = std::min(lo / small, lastFirst);
        axis.first[at] = static_cast<int>(first);
        std::int64_t covered = 0;
        std::int64_t given = 0;
        for (int t = 0; t < axis.taps; ++t) {
            const std::int64_t i = first + t;
            covered += std::max<std::int64_t>(0, std::min((i + 1) * small, hi) - std::max(i * small, lo));
            const std::int64_t due = (covered * sum.scale + unit / 2) / unit;
            axis.largest = std::max(axis.largest, due - given);
            weights[t] = static_cast<std::uint16_t>(due - given);
            given = due;
        }
    }
    return axis;
}

// Linear interpolation along one axis, pixel centres aligned: output line x samples source
// position (x + 0.5) * N / n - 0.5 from its two neighbouring lines, the end lines repeated
// beyond the edges. The two weights sum exactly to 2^bits.
Axis linearAxis(int source, int target, int bits, int lines, bool evenTaps) {
    Axis axis;
    axis.taps = std::min(evenTaps ? 2 : (source > 1 ? 2 : 1), lines);
    axis.first.resize(static_cast<std::size_t>(target));
    axis.weights.assign(static_cast<std::size_t>(target) * static_cast<std::size_t>(axis.taps), 0);
    const std::int64_t scale = std::int64_t{1} << bits;
    const std::int64_t den = 2 * std::int64_t{target};
    for (std::int64_t x = 0; x < target; ++x) {
        const std::int64_t num = (2 * x + 1) * source - target;  // the position times den
        std::int64_t line = num >= 0 ? num / den : 0;  // before the first centre: the first line
        std::int64_t next = num >= 0 ? ((num - line * den) * scale + den / 2) / den : 0;
        if (line >= source - 1) {
            line = source - 1;
            next = 0;
        }
        const std::int64_t first = std::min<std::int64_t>(line, lines - axis.taps);
        axis.first[static_cast<std::size_t>(x)] = static_cast<int>(first);
        std::uint16_t* w = axis.weights.data() + static_cast<std::size_t>(x) * axis.taps;
        // With scale 2^15 a lone weight of 2^15 still fits 16 bits unsigned.
        w[line - first] = static_cast<std::uint16_t>(scale - next);
        if (next != 0) w[line - first + 1] = static_cast<std::uint16_t>(next);
    }
    return axis;
}

// Column weights in the layout the column pass reads: for each output pixel and each pair of
// taps (t, t+1), the two weights repeated for the four channels.
std::vector<std::int16_t> pairedWeights(const Axis& columns) {
    const std::size_t pairs = static_cast<std::size_t>(columns.taps) / 2;
    std::vector<std::int16_t> paired(columns.first.size() * pairs * 8);
    std::int16_t* out = paired.data();
    for (std::size_t x = 0; x < columns.first.size(); ++x) {
        const std::uint16_t* w = columns.weightsOf(static_cast<int>(x));
        for (std::size_t q = 0; q < pairs; ++q) {
            for (int c = 0; c < kChannels; ++c) {
                *out++ = static_cast<std::int16_t>(w[2 * q]);
                *out++ = static_cast<std::int16_t>(w[2 * q + 1]);
            }
        }
    }
    return paired;
}

#if defined(__SSE2__)
// sums[k] (+)= the weighted sum of byte k over `Rows` rows; `add` keeps what sums holds.
template <int Rows>
void sumRowsSimd(std::uint16_t* sums, const std::uint8_t* const* rows, const std::uint16_t* weights,
                 std::size_t bytes, bool add, std::uint16_t bias) {
    const __m128i zero = _mm_setzero_si128();
    const std::uint8_t* row[Rows];
    __m128i w[Rows];
#pragma GCC unroll 4
    for (int t = 0; t < Rows; ++t) {
        row[t] = rows[t];
        w[t] = _mm_set1_epi16(static_cast<short>(weights[t]));
    }
    const __m128i start = _mm_set1_epi16(static_cast<short>(bias));
    for (std::size_t k = 0; k + 16 <= bytes; k += 16) {
        __m128i lo = add ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + k)) : start;
        __m128i hi = add ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + k + 8)) : start;
#pragma GCC unroll 4
        for (int t = 0; t < Rows; ++t) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[t] + k));
            lo = _mm_add_epi16(lo, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, px), w[t]));
            hi = _mm_add_epi16(hi, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, px), w[t]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k + 8), hi);
    }
}
#endif

#if defined(KV_AREA_AVX2)
// The same sums as sumRowsSimd, 32 bytes at a time.
template <int Rows>
__attribute__((target("avx2"))) void sumRowsAvx2(std::uint16_t* sums, const std::uint8_t* const* rows,
                                                 const std::uint16_t* weights, std::size_t bytes, bool add,
                                                 std::uint16_t bias) {
    const std::uint8_t* source[Rows];
    __m256i w[Rows];
#pragma GCC unroll 4
    for (int t = 0; t < Rows; ++t) {
        source[t] = rows[t];
        w[t] = _mm256_set1_epi16(static_cast<short>(weights[t]));
    }
    const __m256i start = _mm256_set1_epi16(static_cast<short>(bias));
    for (std::size_t k = 0; k + 32 <= bytes; k += 32) {
        __m256i lo = add ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k)) : start;
        __m256i hi = add ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k + 16)) : start;
#pragma GCC unroll 4
        for (int t = 0; t < Rows; ++t) {
            const std::uint8_t* row = source[t] + k;
            const __m256i a = _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row))), 8);
            const __m256i b = _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16))), 8);
            lo = _mm256_add_epi16(lo, _mm256_mulhi_epu16(a, w[t]));
            hi = _mm256_add_epi16(hi, _mm256_mulhi_epu16(b, w[t]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k + 16), hi);
    }
}
#endif

// Rows per output row up to which the row sums go through 16-bit lanes: the truncated
// products lose at most one unit per row, which the bias returns, and a sum stays at most
// 32640 + 4, a signed 16-bit value.
constexpr int kMaxNarrowRows = 8;

// sums[k] = the weighted mean of byte k over rows[0..count), times 2^7, for count up to
// kMaxNarrowRows.
void sumRowsNarrow(std::uint16_t* sums, const std::uint8_t* const* rows, const std::uint16_t* weights, int count,
                   std::size_t bytes) {
    // The high half of each product is truncated; about half a unit per row comes back here.
    const auto bias = static_cast<std::uint16_t>(count / 2);
    std::size_t k = 0;
#if defined(KV_AREA_AVX2)
    if (cpu::avx2()) {
        for (int t = 0; t < count; t += 4) {
            const bool add = t > 0;
            switch (std::min(4, count - t)) {
                case 1: sumRowsAvx2<1>(sums, rows + t, weights + t, bytes, add, bias); break;
                case 2: sumRowsAvx2<2>(sums, rows + t, weights + t, bytes, add, bias); break;
                case 3: sumRowsAvx2<3>(sums, rows + t, weights + t, bytes, add, bias); break;
                default: sumRowsAvx2<4>(sums, rows + t, weights + t, bytes, add, bias); break;
            }
        }
        k = bytes / 32 * 32;
    }
#endif
#if defined(__SSE2__)
    // Up to four rows per sweep, their weights held in registers.
    for (int t = 0; k == 0 && t < count; t += 4) {
        const bool add = t > 0;
        switch (std::min(4, count - t)) {
            case 1: sumRowsSimd<1>(sums, rows + t, weights + t, bytes, add, bias); break;
            case 2: sumRowsSimd<2>(sums, rows + t, weights + t, bytes, add, bias); break;
            case 3: sumRowsSimd<3>(sums, rows + t, weights + t, bytes, add, bias); break;
            default: sumRowsSimd<4>(sums, rows + t, weights + t, bytes, add, bias); break;
        }
    }
    if (k == 0) k = bytes / 16 * 16;
#endif
    for (; k < bytes; ++k) {
        std::uint32_t sum = bias;
        for (int t = 0; t < count; ++t) sum += (std::uint32_t{rows[t][k]} << 8) * weights[t] >> 16;
        sums[k] = static_cast<std::uint16_t>(sum);
    }
}

// Rows whole in every output row (the source height a multiple of the output height, up to
// 4 rows each) need no weights: their plain sum, scaled once to the mean times 2^7 as
// (sum << shift) * scale >> 16, with sum << shift still within 16 bits.
struct BoxRows {
    int rows = 0;
    int shift = 0;
    std::uint16_t scale = 0;
};

std::optional<BoxRows> boxRowsFor(int source, int target) {
    if (source % target != 0) return std::nullopt;
    const int rows = source / target;
    if (rows < 2 || rows > 4) return std::nullopt;
    int shift = 0;
    while ((255 * rows) << (shift + 1) <= 0xFFFF) ++shift;
    const auto scale = static_cast<std::uint16_t>(((std::int64_t{1} << (23 - shift)) + rows / 2) / rows);
    return BoxRows{rows, shift, scale};
}

#if defined(KV_AREA_AVX2)
template <int Rows>
__attribute__((target("avx2"))) void sumBoxAvx2(std::uint16_t* sums, const std::uint8_t* const* rows,
                                                std::size_t bytes, int shift, std::uint16_t scale) {
    const std::uint8_t* source[Rows];
#pragma GCC unroll 4
    for (int t = 0; t < Rows; ++t) source[t] = rows[t];
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(scale));
    const __m128i by = _mm_cvtsi32_si128(shift);
    for (std::size_t k = 0; k + 32 <= bytes; k += 32) {
        __m256i lo = _mm256_setzero_si256();
        __m256i hi = lo;
#pragma GCC unroll 4
        for (int t = 0; t < Rows; ++t) {
            lo = _mm256_add_epi16(lo, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source[t] + k))));
            hi = _mm256_add_epi16(hi, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source[t] + k + 16))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k), _mm256_mulhi_epu16(_mm256_sll_epi16(lo, by), factor));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k + 16),
                            _mm256_mulhi_epu16(_mm256_sll_epi16(hi, by), factor));
    }
}
#endif

#if defined(__SSE2__)
template <int Rows>
void sumBoxSimd(std::uint16_t* sums, const std::uint8_t* const* rows, std::size_t bytes, int shift,
                std::uint16_t scale) {
    const __m128i zero = _mm_setzero_si128();
    const std::uint8_t* source[Rows];
#pragma GCC unroll 4
    for (int t = 0; t < Rows; ++t) source[t] = rows[t];
    const __m128i factor = _mm_set1_epi16(static_cast<short>(scale));
    const __m128i by = _mm_cvtsi32_si128(shift);
    for (std::size_t k = 0; k + 16 <= bytes; k += 16) {
        __m128i lo = zero;
        __m128i hi = zero;
#pragma GCC unroll 4
        for (int t = 0; t < Rows; ++t) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source[t] + k));
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(px, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(px, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k), _mm_mulhi_epu16(_mm_sll_epi16(lo, by), factor));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k + 8), _mm_mulhi_epu16(_mm_sll_epi16(hi, by), factor));
    }
}
#endif

// sums[k] = the mean of byte k over the box's rows, times 2^7.
void sumRowsBox(std::uint16_t* sums, const std::uint8_t* const* rows, const BoxRows& box, std::size_t bytes) {
    std::size_t k = 0;
#if defined(KV_AREA_AVX2)
    if (cpu::avx2() && box.rows <= 4) {
        switch (box.rows) {
            case 2: sumBoxAvx2<2>(sums, rows, bytes, box.shift, box.scale); break;
            case 3: sumBoxAvx2<3>(sums, rows, bytes, box.shift, box.scale); break;
            default: sumBoxAvx2<4>(sums, rows, bytes, box.shift, box.scale); break;
        }
        k = bytes / 32 * 32;
    }
#endif
#if defined(__SSE2__)
    if (k == 0 && box.rows <= 4) {
        switch (box.rows) {
            case 2: sumBoxSimd<2>(sums, rows, bytes, box.shift, box.scale); break;
            case 3: sumBoxSimd<3>(sums, rows, bytes, box.shift, box.scale); break;
            default: sumBoxSimd<4>(sums, rows, bytes, box.shift, box.scale); break;
        }
        k = bytes / 16 * 16;
    }
#endif
    for (; k < bytes; ++k) {
        std::uint32_t sum = 0;
        for (int t = 0; t < box.rows; ++t) sum += rows[t][k];
        sums[k] = static_cast<std::uint16_t>(((sum << box.shift) * box.scale) >> 16);
    }
}

// The same sums for any number of rows (strong shrinking), exact products in 32 bits.
void sumRowsWide(std::uint16_t* sums, std::uint32_t* wide, const std::uint8_t* const* rows,
                 const std::uint16_t* weights, int count, std::size_t bytes) {
    std::fill_n(wide, bytes, 0u);
    for (int t = 0; t < count; ++t) {
        const std::uint8_t* row = rows[t];
        const std::uint32_t w = weights[t];
        std::size_t k = 0;
        for (; k + 16 <= bytes; k += 16) {
            for (std::size_t i = 0; i < 16; ++i) wide[k + i] += row[k + i] * w;
        }
        for (; k < bytes; ++k) wide[k] += row[k] * w;
    }
    // At most 255 << 15 per byte; the mean times 2^7, rounded.
    for (std::size_t k = 0; k < bytes; ++k) sums[k] = static_cast<std::uint16_t>((wide[k] + 128) >> 8);
}

// An axis whose coverage repeats after a few lines: with N source and n output lines and g
// their greatest common divisor, an output line spans `units` = N / g units and a source line
// n / g, so every overlap is a whole number of units and the overlaps are the weights.
std::optional<int> wholeUnits(int source, int target) {
    const int g = std::gcd(source, target);
    const int units = source / g;
    if (units > kMaxExactUnits || target / g > kMaxExactWeight) return std::nullopt;
    return units;
}

#if defined(KV_AREA_AVX2)
// sums[k] = the weighted sum of byte k over `Pairs` pairs of rows, exact: each pair's bytes
// are interleaved and multiplied by their two weights in one step.
template <int Pairs>
__attribute__((target("avx2"))) void sumRowsExactAvx2(std::uint16_t* sums, const std::uint8_t* const* rows,
                                                      const std::uint8_t* weights, std::size_t bytes) {
    const std::uint8_t* source[2 * Pairs];
    __m256i w[Pairs];
#pragma GCC unroll 4
    for (int q = 0; q < Pairs; ++q) {
        source[2 * q] = rows[2 * q];
        source[2 * q + 1] = rows[2 * q + 1];
        w[q] = _mm256_set1_epi16(static_cast<short>(weights[2 * q] | weights[2 * q + 1] << 8));
    }
    for (std::size_t k = 0; k + 32 <= bytes; k += 32) {
        __m256i lo = _mm256_setzero_si256();
        __m256i hi = lo;
#pragma GCC unroll 4
        for (int q = 0; q < Pairs; ++q) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source[2 * q] + k));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source[2 * q + 1] + k));
            lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w[q]));
            hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w[q]));
        }
        // The unpacks work within 128-bit halves: lo holds bytes 0-7 and 16-23, hi 8-15 and 24-31.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
}

// The same sums as sumRowsExactAvx2, 64 bytes at a time.
template <int Pairs>
__attribute__((target("avx512f,avx512bw"))) void sumRowsExactAvx512(std::uint16_t* sums,
                                                                    const std::uint8_t* const* rows,
                                                                    const std::uint8_t* weights, std::size_t bytes) {
    const std::uint8_t* source[2 * Pairs];
    __m512i w[Pairs];
#pragma GCC unroll 4
    for (int q = 0; q < Pairs; ++q) {
        source[2 * q] = rows[2 * q];
        source[2 * q + 1] = rows[2 * q + 1];
        w[q] = _mm512_set1_epi16(static_cast<short>(weights[2 * q] | weights[2 * q + 1] << 8));
    }
    // lo holds bytes 0-7, 16-23, 32-39 and 48-55 of each 64, hi the eight after each of those.
    const __m512i front = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i back = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    for (std::size_t k = 0; k + 64 <= bytes; k += 64) {
        __m512i lo = _mm512_setzero_si512();
        __m512i hi = lo;
#pragma GCC unroll 4
        for (int q = 0; q < Pairs; ++q) {
            const __m512i a = _mm512_loadu_si512(source[2 * q] + k);
            const __m512i b = _mm512_loadu_si512(source[2 * q + 1] + k);
            lo = _mm512_add_epi16(lo, _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), w[q]));
            hi = _mm512_add_epi16(hi, _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), w[q]));
        }
        _mm512_storeu_si512(sums + k, _mm512_permutex2var_epi64(lo, front, hi));
        _mm512_storeu_si512(sums + k + 32, _mm512_permutex2var_epi64(lo, back, hi));
    }
}
#endif

// sums[k] = the weighted sum of byte k over rows[0..count), exact, for whole-number weights
// (see wholeUnits) and count up to kMaxExactRows.
void sumRowsExact(std::uint16_t* sums, const std::uint8_t* const* rows, const std::uint16_t* weights, int count,
                  std::size_t bytes) {
    // An even number of rows; a lone last row is paired with itself at weight 0.
    const std::uint8_t* paired[kMaxExactRows];
    std::uint8_t w[kMaxExactRows] = {};
    for (int t = 0; t < count; ++t) {
        paired[t] = rows[t];
        w[t] = static_cast<std::uint8_t>(weights[t]);
    }
    const int pairs = (count + 1) / 2;
    if (count % 2 != 0) paired[count] = rows[count - 1];
    std::size_t k = 0;
#if defined(KV_AREA_AVX2)
    if (cpu::avx512bw()) {
        switch (pairs) {
            case 1: sumRowsExactAvx512<1>(sums, paired, w, bytes); break;
            case 2: sumRowsExactAvx512<2>(sums, paired, w, bytes); break;
            case 3: sumRowsExactAvx512<3>(sums, paired, w, bytes); break;
            default: sumRowsExactAvx512<4>(sums, paired, w, bytes); break;
        }
        k = bytes / 64 * 64;
    }
    if (cpu::avx2() && bytes - k >= 32) {
        const std::uint8_t* rest[kMaxExactRows];
        for (int t = 0; t < 2 * pairs; ++t) rest[t] = paired[t] + k;
        switch (pairs) {
            case 1: sumRowsExactAvx2<1>(sums + k, rest, w, bytes - k); break;
            case 2: sumRowsExactAvx2<2>(sums + k, rest, w, bytes - k); break;
            case 3: sumRowsExactAvx2<3>(sums + k, rest, w, bytes - k); break;
            default: sumRowsExactAvx2<4>(sums + k, rest, w, bytes - k); break;
        }
        k += (bytes - k) / 32 * 32;
    }
#endif
    for (; k < bytes; ++k) {
        std::uint32_t sum = 0;
        for (int t = 0; t < 2 * pairs; ++t) sum += std::uint32_t{paired[t][k]} * w[t];
        sums[k] = static_cast<std::uint16_t>(sum);
    }
}

std::uint8_t toByte(std::int32_t sum, int shift) {
    return static_cast<std::uint8_t>(std::clamp((sum + (1 << (shift - 1))) >> shift, 0, 255));
}

#if defined(__SSE2__)
// The four channels of one output pixel from `Pairs` pairs of neighbouring source pixels,
// divided by 2^shift, rounded.
template <int Pairs>
__m128i columnPixel(const std::uint16_t* px, const std::int16_t* w, int shift) {
    __m128i sum = _mm_set1_epi32(1 << (shift - 1));
    for (int q = 0; q < Pairs; ++q) {
        // Two neighbouring pixels, channel by channel: b0 b1 g0 g1 r0 r1 a0 a1.
        const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 8 * q));
        const __m128i mixed = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(mixed, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8 * q))));
    }
    return _mm_sra_epi32(sum, _mm_cvtsi32_si128(shift));
}

// out[from, from + 4 * ((width - from) / 4)) from the row sums; returns where it stopped.
template <int Pairs>
int sumColumnsSimd(std::uint8_t* out, const std::uint16_t* sums, const int* first, const std::int16_t* paired,
                   int from, int width, int shift) {
    const auto at = [&](int x) { return sums + static_cast<std::size_t>(first[x]) * kChannels; };
    const auto weights = [&](int x) { return paired + static_cast<std::size_t>(x) * Pairs * 8; };
    int x = from;
    for (; x + 4 <= width; x += 4) {
        const __m128i a = _mm_packs_epi32(columnPixel<Pairs>(at(x), weights(x), shift),
                                          columnPixel<Pairs>(at(x + 1), weights(x + 1), shift));
        const __m128i b = _mm_packs_epi32(columnPixel<Pairs>(at(x + 2), weights(x + 2), shift),
                                          columnPixel<Pairs>(at(x + 3), weights(x + 3), shift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * kChannels),
                         _mm_packus_epi16(a, b));
    }
    return x;
}
#endif

#if defined(KV_AREA_AVX2)
// Column weights for sumColumnsAvx2, which works on two output pixels x, x + 1 at a time and
// four taps each: per pair of pixels, the weights of taps 0 and 1 of x, then of x + 1, then
// those of taps 2 and 3 likewise, each repeated for the four channels.
std::vector<std::int16_t> avx2Weights(const std::vector<std::int16_t>& paired, int width) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(width / 2) * 32);
    for (int x = 0; x + 2 <= width; x += 2) {
        const std::int16_t* a = paired.data() + static_cast<std::size_t>(x) * 16;
        const std::int16_t* b = a + 16;
        std::int16_t* o = out.data() + static_cast<std::size_t>(x) * 16;
        std::copy(a, a + 8, o);
        std::copy(b, b + 8, o + 8);
        std::copy(a + 8, a + 16, o + 16);
        std::copy(b + 8, b + 16, o + 24);
    }
    return out;
}

// Output pixels x and x + 1 from `Pairs` pairs of source pixels each, as columnPixel: the
// low 128 bits hold x, the high ones x + 1.
template <int Pairs>
__attribute__((target("avx2"), always_inline)) inline __m256i columnPixelsAvx2(const std::uint16_t* a,
                                                                               const std::uint16_t* b,
                                                                               const std::int16_t* w, int shift) {
    // Within each 128-bit half, two pixels channel by channel: b0 b1 g0 g1 r0 r1 a0 a1.
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    __m256i sum = _mm256_set1_epi32(1 << (shift - 1));
#pragma GCC unroll 2
    for (int q = 0; q < Pairs; ++q) {
        const __m256i two = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b + 8 * q),
                                                reinterpret_cast<const __m128i*>(a + 8 * q));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(two, order),
                                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16 * q))));
    }
    return _mm256_sra_epi32(sum, _mm_cvtsi32_si128(shift));
}

// out[0, 4 * (width / 4)) for windows of 2 * Pairs taps, with the weights of each pair of
// output pixels laid out for columnPixelsAvx2; returns how many pixels it wrote.
template <int Pairs>
__attribute__((target("avx2"))) int sumColumnsAvx2(std::uint8_t* out, const std::uint16_t* sums, const int* first,
                                                   const std::int16_t* weights, int width, int shift) {
    const auto at = [sums, first](int x) { return sums + static_cast<std::size_t>(first[x]) * kChannels; };
    const auto weightsOf = [weights](int x) { return weights + static_cast<std::size_t>(x) * 8 * Pairs; };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m256i ab = columnPixelsAvx2<Pairs>(at(x), at(x + 1), weightsOf(x), shift);
        const __m256i cd = columnPixelsAvx2<Pairs>(at(x + 2), at(x + 3), weightsOf(x + 2), shift);
        // packs works within 128-bit halves: (x, x+2 | x+1, x+3) -> reorder to x .. x+3.
        const __m256i packed = _mm256_packs_epi32(ab, cd);
        const __m128i lo = _mm256_castsi256_si128(packed);
        const __m128i hi = _mm256_extracti128_si256(packed, 1);
        const __m128i bytes = _mm_packus_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * kChannels), bytes);
    }
    return x;
}
#endif

// Row-sum pixels a group of four output pixels may read from its first one's first tap.
constexpr int kGroupPixels = 16;

// Column weights for sumColumnsAvx512, which makes four output pixels at a time: 64 words of
// row sums from the group's first tap, then per pair of taps one word permute that lines up
// each output channel's two taps and one multiply-add. Ratios with a short period (16 output
// pixels per 27 source pixels, 4 per 9, ...) repeat the same few groups, whose permutes and
// weights then stay in registers.
struct ColumnGroups {
    int period = 0;                     // distinct groups, 1 to 4
    int pairs = 0;                      // pairs of taps, 1 or 2
    int count = 0;                      // groups made this way (those at the right edge may differ)
    std::vector<std::int16_t> picks;    // per distinct group and pair: 32 word indices
    std::vector<std::int16_t> weights;  // per distinct group and pair: 32 weights
};

// Output pixel o of a group, channel c, tap e of a pair sits at word 8 o + 2 c + e, so that a
// multiply-add gives each output channel in order. The pattern must repeat within four groups
// over at least the first half of the row; the groups after it (where windows are pulled in
// from the right edge) are left to the other kernels.
ColumnGroups columnGroups(const Axis& columns) {
    const int width = static_cast<int>(columns.first.size());
    const int pairs = columns.taps / 2;
    if (pairs < 1 || pairs > 2 || width < 4) return {};
    const int groups = width / 4;
    // Group g's permutes and weights, 32 words per pair each; false when it reads too far.
    const auto table = [&](int g, std::int16_t* picks, std::int16_t* weights) {
        const int base = columns.first[static_cast<std::size_t>(4 * g)];
        for (int q = 0; q < pairs; ++q) {
            for (int o = 0; o < 4; ++o) {
                const int x = 4 * g + o;
                const int rel = columns.first[static_cast<std::size_t>(x)] - base;
                if (rel + 2 * pairs > kGroupPixels) return false;
                for (int c = 0; c < kChannels; ++c) {
                    for (int e = 0; e < 2; ++e) {
                        *picks++ = static_cast<std::int16_t>((rel + 2 * q + e) * kChannels + c);
                        *weights++ = static_cast<std::int16_t>(columns.weightsOf(x)[2 * q + e]);
                    }
                }
            }
        }
        return true;
    };
    const auto words = static_cast<std::size_t>(pairs) * 32;
    for (int period = 1; period <= 4 && period <= groups; ++period) {
        ColumnGroups plan{period, pairs, 0, std::vector<std::int16_t>(period * words),
                          std::vector<std::int16_t>(period * words)};
        bool repeats = true;
        for (int g = 0; g < period && repeats; ++g) {
            repeats = table(g, plan.picks.data() + g * words, plan.weights.data() + g * words);
        }
        if (!repeats) return {};
        std::int16_t picks[64];
        std::int16_t weights[64];
        int g = period;
        for (; g < groups; ++g) {
            const auto at = static_cast<std::size_t>(g % period) * words;
            if (!table(g, picks, weights) || !std::equal(picks, picks + words, plan.picks.begin() + at) ||
                !std::equal(weights, weights + words, plan.weights.begin() + at)) {
                break;
            }
        }
        if (2 * g >= groups) {
            plan.count = g;
            return plan;
        }
    }
    return {};
}

#if defined(KV_AREA_AVX2)
// out[0, 4 * plan.count); returns how many pixels it wrote.
template <int Period, int Pairs>
__attribute__((target("avx512f,avx512bw"))) int sumColumnsAvx512(std::uint8_t* out, const std::uint16_t* sums,
                                                                 const int* first, const ColumnGroups& plan,
                                                                 int shift) {
    __m512i picks[Period][Pairs];
    __m512i weights[Period][Pairs];
    for (int d = 0; d < Period; ++d) {
        for (int q = 0; q < Pairs; ++q) {
            picks[d][q] = _mm512_loadu_si512(plan.picks.data() + (d * Pairs + q) * 32);
            weights[d][q] = _mm512_loadu_si512(plan.weights.data() + (d * Pairs + q) * 32);
        }
    }
    const __m512i round = _mm512_set1_epi32(1 << (shift - 1));
    const __m128i by = _mm_cvtsi32_si128(shift);
    const int groups = plan.count;
    for (int g = 0; g < groups;) {
#pragma GCC unroll 4
        for (int d = 0; d < Period; ++d, ++g) {
            if (g == groups) break;
            const std::uint16_t* at = sums + static_cast<std::size_t>(first[4 * g]) * kChannels;
            const __m512i lo = _mm512_loadu_si512(at);
            const __m512i hi = _mm512_loadu_si512(at + 32);
            __m512i sum = round;
#pragma GCC unroll 2
            for (int q = 0; q < Pairs; ++q) {
                sum = _mm512_add_epi32(sum, _mm512_madd_epi16(_mm512_permutex2var_epi16(lo, picks[d][q], hi),
                                                              weights[d][q]));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(g) * 16),
                             _mm512_cvtusepi32_epi8(_mm512_sra_epi32(sum, by)));
        }
    }
    return 4 * groups;
}
#endif

// The column axis with its weights in the layouts the column kernels read; an output byte is
// the weighted sum of row sums divided by 2^shift.
struct Columns {
    Axis axis;
    int shift = kOutputShift;
    std::vector<std::int16_t> paired;  // for sumColumnsSimd
    std::vector<std::int16_t> wide;    // for sumColumnsAvx2, when it runs
    ColumnGroups groups;               // for sumColumnsAvx512, when it runs
};

// The row sums end in one zero pixel, so that an even column window always fits.
Axis columnAxis(int source, int target, Scale sum) { return makeAxis(source, target, sum, source + 1, true); }

// The weights in the layouts the kernels read.
Columns finish(Columns columns, int target) {
    columns.paired = pairedWeights(columns.axis);
#if defined(KV_AREA_AVX2)
    if (columns.axis.taps == 4 && cpu::avx2()) columns.wide = avx2Weights(columns.paired, target);
    if (cpu::avx512bw()) columns.groups = columnGroups(columns.axis);
#endif
    return columns;
}

// Columns for row sums that are the mean times 2^7.
Columns makeColumns(int source, int target) {
    Columns columns;
    columns.axis = columnAxis(source, target, Scale{std::int64_t{1} << kColumnWeightBits});
    return finish(std::move(columns), target);
}

// Columns for exact row sums, each `rowUnits` times the mean: the weights sum to
// 2^shift / rowUnits, with the largest shift (up to 23, which keeps a sum of products within 31
// bits) whose weights fit 16 signed bits. A source pixel covers at most target / source of an
// output pixel, which bounds the largest weight.
Columns makeExactColumns(int source, int target, int rowUnits) {
    Columns columns;
    int shift = 23;
    while (shift > 0 && (std::int64_t{target} << shift) / (std::int64_t{source} * rowUnits) + 1 > 0x7FFF) --shift;
    for (;; --shift) {
        columns.axis = columnAxis(source, target, Scale{std::int64_t{1} << shift, rowUnits});
        columns.shift = shift;
        if (columns.axis.largest <= 0x7FFF) break;
    }
    return finish(std::move(columns), target);
}

// out = the row sums `sums` averaged over each output pixel's columns.
void sumColumns(std::uint8_t* out, const std::uint16_t* sums, const Columns& plan, int width) {
    const Axis& columns = plan.axis;
    const int pairs = columns.taps / 2;
    int x = 0;
#if defined(KV_AREA_AVX2)
    const ColumnGroups& groups = plan.groups;
    const int* first = columns.first.data();
    // (period, pairs) as one number; 0 without groups.
    switch (groups.period * 2 + groups.pairs) {
        case 3: x = sumColumnsAvx512<1, 1>(out, sums, first, groups, plan.shift); break;
        case 4: x = sumColumnsAvx512<1, 2>(out, sums, first, groups, plan.shift); break;
        case 5: x = sumColumnsAvx512<2, 1>(out, sums, first, groups, plan.shift); break;
        case 6: x = sumColumnsAvx512<2, 2>(out, sums, first, groups, plan.shift); break;
        case 7: x = sumColumnsAvx512<3, 1>(out, sums, first, groups, plan.shift); break;
        case 8: x = sumColumnsAvx512<3, 2>(out, sums, first, groups, plan.shift); break;
        case 9: x = sumColumnsAvx512<4, 1>(out, sums, first, groups, plan.shift); break;
        case 10: x = sumColumnsAvx512<4, 2>(out, sums, first, groups, plan.shift); break;
        default:
            if (cpu::avx2() && pairs == 1) {
                // Two output pixels' weights side by side are already what the kernel reads.
                x = sumColumnsAvx2<1>(out, sums, first, plan.paired.data(), width, plan.shift);
            } else if (!plan.wide.empty()) {
                x = sumColumnsAvx2<2>(out, sums, first, plan.wide.data(), width, plan.shift);
            }
            break;
    }
#endif
#if defined(__SSE2__)
    // What the wider kernels left, four pixels at a time.
    const std::int16_t* paired = plan.paired.data();
    switch (pairs) {
        case 1: x = sumColumnsSimd<1>(out, sums, columns.first.data(), paired, x, width, plan.shift); break;
        case 2: x = sumColumnsSimd<2>(out, sums, columns.first.data(), paired, x, width, plan.shift); break;
        case 3: x = sumColumnsSimd<3>(out, sums, columns.first.data(), paired, x, width, plan.shift); break;
        case 4: x = sumColumnsSimd<4>(out, sums, columns.first.data(), paired, x, width, plan.shift); break;
        default: break;  // wide windows (strong shrinking) take the plain loop
    }
#endif
    for (; x < width; ++x) {
        const std::uint16_t* px = sums + static_cast<std::size_t>(columns.first[static_cast<std::size_t>(x)]) * kChannels;
        const std::uint16_t* w = columns.weightsOf(x);
        for (int c = 0; c < kChannels; ++c) {
            std::int32_t sum = 0;
            for (int t = 0; t < 2 * pairs; ++t) sum += static_cast<std::int32_t>(px[t * kChannels + c]) * w[t];
            out[static_cast<std::size_t>(x) * kChannels + c] = toByte(sum, plan.shift);
        }
    }
}

// What one thread works in: made once per band, so that shrinking rows allocates nothing.
struct Scratch {
    std::vector<std::uint16_t> sums;         // the row sums of one output row, plus a zero pixel
    std::vector<const std::uint8_t*> rows;   // the source rows of one output row
    std::vector<std::uint32_t> wide;         // for sumRowsWide, when an output row has many rows
    std::vector<std::uint8_t> pair;          // two output rows, when they are converted to YCbCr
};

}  // namespace

// The weights of both axes, fixed for one image and output size.
struct detail::AreaShrinkPlan {
    AreaShrinkPlan(const Bitmap& source, int w, int h, Resampling rule) : image(source), width(w), height(h) {
        if (rule == Resampling::linear) {
            rows = linearAxis(source.height(), h, kRowWeightBits, source.height(), false);
            columns.axis = linearAxis(source.width(), w, kColumnWeightBits, source.width() + 1, true);
            columns = finish(std::move(columns), w);
            return;
        }
        // Whole rows when they divide evenly, else whole-number weights when the row coverage
        // repeats soon enough, else fixed-point weights.
        box = boxRowsFor(source.height(), h);
        if (!box) {
            if (const auto units = wholeUnits(source.height(), h)) {
                rows = makeAxis(source.height(), h, Scale{*units}, source.height(), false);
                if (rows.taps <= kMaxExactRows) {
                    exact = true;
                    columns = makeExactColumns(source.width(), w, *units);
                    return;
                }
            }
            rows = makeAxis(source.height(), h, Scale{std::int64_t{1} << kRowWeightBits}, source.height(), false);
        }
        columns = makeColumns(source.width(), w);
    }

    Bitmap image;
    int width;
    int height;
    Axis rows;
    std::optional<BoxRows> box;
    bool exact = false;  // rows summed with whole-number weights (see wholeUnits)
    Columns columns;

    Scratch scratch() const {
        // Zero-filled, so the padding pixel reads as 0; a column group may read past it.
        const auto rowBytes = static_cast<std::size_t>(image.width()) * kChannels;
        return Scratch{std::vector<std::uint16_t>(rowBytes + kGroupPixels * kChannels, 0),
                       std::vector<const std::uint8_t*>(static_cast<std::size_t>(std::max(rows.taps, 16))),
                       std::vector<std::uint32_t>(rows.taps > kMaxNarrowRows ? rowBytes : 0),
                       std::vector<std::uint8_t>(2 * static_cast<std::size_t>(width) * kChannels)};
    }

    // Output row y into `out`.
    void shrinkRow(int y, Scratch& scratch, std::uint8_t* out) const {
        std::uint16_t* sums = scratch.sums.data();
        const std::uint8_t** sources = scratch.rows.data();
        const auto bytes = static_cast<std::size_t>(image.width()) * kChannels;
        if (box) {
            for (int t = 0; t < box->rows; ++t) sources[t] = image.row(y * box->rows + t);
            sumRowsBox(sums, sources, *box, bytes);
            sumColumns(out, sums, columns, width);
            return;
        }
        // Only the rows this output row covers (the window's zero weights are skipped).
        const std::uint16_t* weights = rows.weightsOf(y);
        int from = 0;
        int to = rows.taps;
        while (from < to && weights[from] == 0) ++from;
        while (to > from && weights[to - 1] == 0) --to;
        const int first = rows.first[static_cast<std::size_t>(y)];
        for (int t = from; t < to; ++t) sources[t] = image.row(first + t);
        if (exact) {
            sumRowsExact(sums, sources + from, weights + from, to - from, bytes);
        } else if (to - from <= kMaxNarrowRows) {
            sumRowsNarrow(sums, sources + from, weights + from, to - from, bytes);
        } else {
            sumRowsWide(sums, scratch.wide.data(), sources + from, weights + from, to - from, bytes);
        }
        sumColumns(out, sums, columns, width);
    }

    void shrinkRows(int first, int end, Scratch& scratch, std::uint8_t* out, std::size_t stride) const {
        for (int y = first; y < end; ++y) shrinkRow(y, scratch, out + static_cast<std::size_t>(y) * stride);
    }

    void shrinkRows(int first, int end, Scratch& scratch, Ycc420Image& planes) const {
        std::uint8_t* top = scratch.pair.data();
        std::uint8_t* bottom = top + static_cast<std::size_t>(width) * kChannels;
        for (int y = first; y < end; y += 2) {
            shrinkRow(y, scratch, top);
            shrinkRow(y + 1, scratch, bottom);
            planes.setRows(y, top, bottom);
        }
    }
};

namespace {

// Pixels per band: enough work to be worth waking a thread (a camera frame's cut
// gets several bands, an echo frame one).
constexpr std::int64_t kSourcePixelsPerBand = 196608;
constexpr int kMaxBands = 8;

// Output rows [0, height) into `out` in bands on OpenCV's pool.
void shrinkInBands(const detail::AreaShrinkPlan& plan, ShrinkThreads threads, std::uint8_t* out, std::size_t stride) {
    // The work follows the source when shrinking strongly and the output otherwise: an output
    // pixel costs about as much as four source pixels.
    const std::int64_t pixels = std::max(std::int64_t{plan.image.width()} * plan.image.height(),
                                         std::int64_t{4} * plan.width * plan.height);
    const int bands = threads == ShrinkThreads::caller
                          ? 1
                          : static_cast<int>(std::clamp<std::int64_t>(
                                pixels / kSourcePixelsPerBand, 1,
                                std::min({kMaxBands, std::max(1, cv::getNumThreads()), plan.height})));
    std::vector<Scratch> scratch(static_cast<std::size_t>(bands), plan.scratch());
    const auto edge = [&](int band) { return static_cast<int>(std::int64_t{band} * plan.height / bands); };
    const auto run = [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band) {
            plan.shrinkRows(edge(band), edge(band + 1), scratch[static_cast<std::size_t>(band)], out, stride);
        }
    };
    if (bands == 1) {
        run(cv::Range(0, 1));
    } else {
        cv::parallel_for_(cv::Range(0, bands), run, bands);
    }
}

// No plan when a side is out of range or memory runs out.
std::shared_ptr<const detail::AreaShrinkPlan> makePlan(const Bitmap& image, int width, int height,
                                                       Resampling rule = Resampling::area) {
    if (width < 1 || height < 1 || !Bitmap::validSize(width, height)) return nullptr;
    if (rule == Resampling::area && (width > image.width() || height > image.height())) return nullptr;
    try {
        return std::make_shared<const detail::AreaShrinkPlan>(image, width, height, rule);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::optional<Bitmap> resampleWith(const std::shared_ptr<const detail::AreaShrinkPlan>& plan, ShrinkThreads threads) {
    if (!plan) return std::nullopt;
    const int width = plan->width;
    const int height = plan->height;
    try {
        return Bitmap::create(width, height, [&](std::uint8_t* out, std::size_t stride) {
            shrinkInBands(*plan, threads, out, stride);
            return true;
        });
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<AreaShrinker> AreaShrinker::create(const Bitmap& image, int width, int height, Resampling rule) {
    auto plan = makePlan(image, width, height, rule);
    if (!plan) return std::nullopt;
    return AreaShrinker(std::move(plan));
}

bool AreaShrinker::shrinkRows(int first, int end, Ycc420Image& planes) const {
    try {
        Scratch scratch = plan_->scratch();
        plan_->shrinkRows(first, end, scratch, planes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::optional<Bitmap> areaShrink(const Bitmap& image, int width, int height, ShrinkThreads threads) {
    return resampleWith(makePlan(image, width, height), threads);
}

std::optional<Bitmap> linearResize(const Bitmap& image, int width, int height, ShrinkThreads threads) {
    return resampleWith(makePlan(image, width, height, Resampling::linear), threads);
}

}  // namespace kestrovan
