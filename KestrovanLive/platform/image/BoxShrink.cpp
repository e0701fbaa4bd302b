#include "KestrovanLive/platform/image/BoxShrink.h"

#include "KestrovanLive/platform/runtime/CpuFeatures.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_BOX_AVX2 1
#endif

namespace kestrovan {
namespace {

constexpr int kChannels = Bitmap::bytesPerPixel;

#if defined(KV_BOX_AVX2)
// The rounded means of the 2 x 2 boxes of eight pixels of rows a and b, channel by channel
// in 16 bits; `pairs` puts the same channel of neighbouring pixels side by side.
__attribute__((target("avx2"))) inline __m256i quarterSums(const std::uint8_t* a, const std::uint8_t* b,
                                                           __m256i pairs) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i x = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), pairs);
    const __m256i y = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), pairs);
    // (sum * 2^13 + 2^14) >> 15 is (sum + 2) >> 2: the mean of four, rounded.
    return _mm256_mulhrs_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(x, ones), _mm256_maddubs_epi16(y, ones)),
                               _mm256_set1_epi16(1 << 13));
}

// Halves two source rows into one output row, 8 output pixels a step; returns how many
// output pixels it wrote.
__attribute__((target("avx2"))) int halveRowAvx2(std::uint8_t* out, const std::uint8_t* top,
                                                 const std::uint8_t* bottom, int width) {
    // Within each 128-bit half, the same channel of neighbouring pixels side by side.
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                           0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const std::size_t at = static_cast<std::size_t>(x) * 2 * kChannels;
        const __m256i lo = quarterSums(top + at, bottom + at, pairs);
        const __m256i hi = quarterSums(top + at + 32, bottom + at + 32, pairs);
        // packus works within 128-bit halves: 0-1, 4-5 | 2-3, 6-7, put back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(x) * kChannels), packed);
    }
    return x;
}

// Three neighbouring pixels from pixel p on: (p..p+3) + (p+1..p+4) + (p+2..p+5) holds the
// box of p in its first pixel and that of p + 3 in its last.
__attribute__((target("avx2"))) inline __m256i twoBoxes(const std::uint16_t* p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kChannels));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * kChannels));
    return _mm256_add_epi16(_mm256_add_epi16(a, b), c);
}

// The rounded means of the boxes of the twelve pixels from p on, as 16-bit channels.
__attribute__((target("avx2"))) inline __m256i fourBoxes(const std::uint16_t* p) {
    const __m256i first = _mm256_permute4x64_epi64(twoBoxes(p), _MM_SHUFFLE(3, 3, 3, 0));
    const __m256i second = _mm256_permute4x64_epi64(twoBoxes(p + 6 * kChannels), _MM_SHUFFLE(3, 0, 0, 0));
    // (sum * 3641 + 2^14) >> 15 is the sum of nine over 9, rounded, for every sum up to 9 x 255.
    return _mm256_mulhrs_epi16(_mm256_blend_epi32(first, second, 0xF0), _mm256_set1_epi16(3641));
}

// One output row of 3 x 3 boxes from `sums` (16-bit sums of three source rows, channel by
// channel): each output pixel the rounded mean of three neighbouring pixels of it. Returns how
// many output pixels it wrote, 8 a step.
__attribute__((target("avx2"))) int thirdRowAvx2(std::uint8_t* out, const std::uint16_t* sums, int width) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const std::uint16_t* p = sums + static_cast<std::size_t>(x) * 3 * kChannels;
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(fourBoxes(p), fourBoxes(p + 12 * kChannels)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(x) * kChannels), packed);
    }
    return x;
}

// sums[k, k + 16) = the sums of bytes k to k + 15 over three rows.
__attribute__((target("avx2"))) inline void sumThree16(std::uint16_t* sums, const std::uint8_t* a,
                                                        const std::uint8_t* b, const std::uint8_t* c, std::size_t k) {
    const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)));
    const __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)));
    const __m256i z = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k), _mm256_add_epi16(_mm256_add_epi16(x, y), z));
}

// sums[k] = the sum of byte k over three rows, for k below `bytes` rounded down to 16. Each
// cache line it reads, it prefetches the line `ahead` bytes further on in each row: three
// short rows at a time are too little for the hardware prefetcher to follow, and a frame
// fresh from the camera is in no cache. `ahead` 0 (no rows further on) prefetches the lines
// being read.
__attribute__((target("avx2"))) std::size_t sumThreeRowsAvx2(std::uint16_t* sums, const std::uint8_t* a,
                                                             const std::uint8_t* b, const std::uint8_t* c,
                                                             std::size_t bytes, std::size_t ahead) {
    std::size_t k = 0;
    for (; k + 64 <= bytes; k += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(a + ahead + k), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(b + ahead + k), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(c + ahead + k), _MM_HINT_T0);
        sumThree16(sums, a, b, c, k);
        sumThree16(sums, a, b, c, k + 16);
        sumThree16(sums, a, b, c, k + 32);
        sumThree16(sums, a, b, c, k + 48);
    }
    for (; k + 16 <= bytes; k += 16) sumThree16(sums, a, b, c, k);
    return k;
}
#endif

#if defined(__SSE2__)
// The same, 2 output pixels a step.
int halveRowSse2(std::uint8_t* out, const std::uint8_t* top, const std::uint8_t* bottom, int width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i sum[2];
        for (int half = 0; half < 2; ++half) {
            const std::size_t at = (static_cast<std::size_t>(x) + 2 * static_cast<std::size_t>(half)) * 2 * kChannels;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at));
            // Pixels 0, 1 and 2, 3 of both rows, channel by channel in 16 bits.
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            const __m128i four = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
            sum[half] = _mm_srli_epi16(_mm_add_epi16(four, two), 2);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * kChannels),
                         _mm_packus_epi16(sum[0], sum[1]));
    }
    return x;
}
#endif

void halveRow(std::uint8_t* out, const std::uint8_t* top, const std::uint8_t* bottom, int width) {
    int x = 0;
#if defined(KV_BOX_AVX2)
    if (cpu::avx2()) x = halveRowAvx2(out, top, bottom, width);
#endif
#if defined(__SSE2__)
    if (x == 0) x = halveRowSse2(out, top, bottom, width);
#endif
    for (; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * 2 * kChannels;
        for (int c = 0; c < kChannels; ++c) {
            const int sum = top[at + c] + top[at + kChannels + c] + bottom[at + c] + bottom[at + kChannels + c];
            out[static_cast<std::size_t>(x) * kChannels + c] = static_cast<std::uint8_t>((sum + 2) >> 2);
        }
    }
}

// One output row from three source rows; `sums` holds a source row's bytes.
void thirdRow(std::uint8_t* out, const Bitmap& image, int y, int width, std::vector<std::uint16_t>& sums) {
    const std::uint8_t* a = image.row(3 * y);
    const std::uint8_t* b = image.row(3 * y + 1);
    const std::uint8_t* c = image.row(3 * y + 2);
    const std::size_t bytes = static_cast<std::size_t>(width) * 3 * kChannels;
    std::size_t k = 0;
    int x = 0;
#if defined(KV_BOX_AVX2)
    if (cpu::avx2()) {
        // The next output row's source rows, while there is one.
        const std::size_t ahead = 3 * y + 5 < image.height() ? 3 * image.stride() : 0;
        k = sumThreeRowsAvx2(sums.data(), a, b, c, bytes, ahead);
        for (; k < bytes; ++k) sums[k] = static_cast<std::uint16_t>(a[k] + b[k] + c[k]);
        x = thirdRowAvx2(out, sums.data(), width);
    }
#endif
    for (; k < bytes; ++k) sums[k] = static_cast<std::uint16_t>(a[k] + b[k] + c[k]);
    for (; x < width; ++x) {
        const std::uint16_t* p = sums.data() + static_cast<std::size_t>(x) * 3 * kChannels;
        for (int ch = 0; ch < kChannels; ++ch) {
            const int sum = p[ch] + p[kChannels + ch] + p[2 * kChannels + ch];
            out[static_cast<std::size_t>(x) * kChannels + ch] = static_cast<std::uint8_t>((sum + 4) / 9);
        }
    }
}

}  // namespace

int boxFactor(const Bitmap& image, int width, int height) noexcept {
    for (const int factor : {2, 3}) {
        if (image.width() == std::int64_t{factor} * width && image.height() == std::int64_t{factor} * height) {
            return factor;
        }
    }
    return 0;
}

std::optional<Bitmap> boxShrink(const Bitmap& image, int factor) {
    if ((factor != 2 && factor != 3) || factor > image.width() || factor > image.height()) return std::nullopt;
    const int width = image.width() / factor;
    const int height = image.height() / factor;
    try {
        std::vector<std::uint16_t> sums(factor == 3 ? static_cast<std::size_t>(width) * 3 * kChannels : 0);
        return Bitmap::create(width, height, [&](std::uint8_t* out, std::size_t stride) {
            for (int y = 0; y < height; ++y) {
                std::uint8_t* row = out + static_cast<std::size_t>(y) * stride;
                if (factor == 2) {
                    halveRow(row, image.row(2 * y), image.row(2 * y + 1), width);
                } else {
                    thirdRow(row, image, y, width, sums);
                }
            }
            return true;
        });
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace kestrovan
