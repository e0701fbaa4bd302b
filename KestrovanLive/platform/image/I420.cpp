#include "KestrovanLive/platform/image/I420.h"

#include "KestrovanLive/platform/runtime/CpuFeatures.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_I420_AVX2 1
#endif

namespace kestrovan {
namespace {

constexpr int kChannels = Bitmap::bytesPerPixel;

std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

std::uint8_t lumaOf(const std::uint8_t* px) {
    return clampByte(((66 * px[2] + 129 * px[1] + 25 * px[0] + 128) >> 8) + 16);
}

// From the channel sums of four pixels.
std::uint8_t blueDifference(int b, int g, int r) { return clampByte(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128); }
std::uint8_t redDifference(int b, int g, int r) { return clampByte(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128); }

#if defined(__SSE2__)
// a + b of neighbouring 32-bit lanes (0+1, 2+3) of two registers, as four lanes.
__m128i pairSums(__m128i a, __m128i b) {
    const __m128i sa = _mm_add_epi32(a, _mm_srli_epi64(a, 32));
    const __m128i sb = _mm_add_epi32(b, _mm_srli_epi64(b, 32));
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(sa), _mm_castsi128_ps(sb), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Y of four pixels, as 32-bit lanes.
__m128i luma4(const std::uint8_t* px) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(25, 129, 66, 0, 25, 129, 66, 0);
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    const __m128i y = pairSums(_mm_madd_epi16(_mm_unpacklo_epi8(p, zero), weights),
                               _mm_madd_epi16(_mm_unpackhi_epi8(p, zero), weights));
    return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(y, _mm_set1_epi32(128)), 8), _mm_set1_epi32(16));
}

// Y of 16 pixels from `row` into `out`.
void luma16(const std::uint8_t* row, std::uint8_t* out) {
    const __m128i a = _mm_packs_epi32(luma4(row), luma4(row + 16));
    const __m128i b = _mm_packs_epi32(luma4(row + 32), luma4(row + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
}

// The channel sums of the two 2 x 2 blocks of four columns of rows a and b, as 16-bit lanes:
// b g r a of the first block, then of the second.
__m128i blockSums(const std::uint8_t* a, const std::uint8_t* b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(pb, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(pa, zero), _mm_unpackhi_epi8(pb, zero));
    return _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)), _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
}

// U and V of four blocks (eight columns of two rows) into u[0, 4) and v[0, 4).
void chroma4(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* u, std::uint8_t* v) {
    const __m128i first = blockSums(a, b);
    const __m128i second = blockSums(a + 16, b + 16);
    const __m128i round = _mm_set1_epi32(512);
    const __m128i offset = _mm_set1_epi32(128);
    const __m128i uWeights = _mm_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0);
    const __m128i vWeights = _mm_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0);
    const auto plane = [&](__m128i weights) {
        const __m128i sums = pairSums(_mm_madd_epi16(first, weights), _mm_madd_epi16(second, weights));
        const __m128i values = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sums, round), 10), offset);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(values, values), _mm_setzero_si128());
        return _mm_cvtsi128_si32(bytes);
    };
    const int us = plane(uWeights);
    const int vs = plane(vWeights);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&us), 4, u);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&vs), 4, v);
}
#endif

#if defined(KV_I420_AVX2)
// The same sums as pairSums within each 128-bit half: (a0+a1, a2+a3, b0+b1, b2+b3) per half.
__attribute__((target("avx2"))) __m256i pairSums256(__m256i a, __m256i b) {
    const __m256i sa = _mm256_add_epi32(a, _mm256_srli_epi64(a, 32));
    const __m256i sb = _mm256_add_epi32(b, _mm256_srli_epi64(b, 32));
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(sa), _mm256_castsi256_ps(sb), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Y - 16 of eight pixels, as 32-bit lanes in order. The weighted sums come from the pixel
// bytes directly: 25 B + 64 G and 66 R, plus 65 G. Their total, 66 R + 129 G + 25 B + 128, is
// below 2^16, so it is exact in the low 16 bits of each pixel's lane whatever carries out.
__attribute__((target("avx2"))) __m256i luma8(const std::uint8_t* px) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
    const __m256i first = _mm256_maddubs_epi16(p, _mm256_set1_epi32(25 | 64 << 8 | 66 << 16));
    const __m256i second = _mm256_maddubs_epi16(p, _mm256_set1_epi32(65 << 8));
    const __m256i halves = _mm256_add_epi16(first, second);
    const __m256i sums = _mm256_add_epi16(_mm256_add_epi16(halves, _mm256_srli_epi32(halves, 16)), _mm256_set1_epi32(128));
    return _mm256_srli_epi32(_mm256_slli_epi32(sums, 16), 24);
}

// Y of 32 pixels from `row` into `out`.
__attribute__((target("avx2"))) void luma32(const std::uint8_t* row, std::uint8_t* out) {
    const __m256i ab = _mm256_packs_epi32(luma8(row), luma8(row + 32));
    const __m256i cd = _mm256_packs_epi32(luma8(row + 64), luma8(row + 96));
    // packs and packus work within halves: put the four-pixel groups back in order. At most
    // 219 + 16, the offset cannot carry.
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi8(bytes, _mm256_set1_epi8(16)));
}

// The channel sums of four 2 x 2 blocks (eight columns of rows a and b), two per half.
__attribute__((target("avx2"))) __m256i blockSums256(const std::uint8_t* a, const std::uint8_t* b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(pa, zero), _mm256_unpacklo_epi8(pb, zero));
    const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(pa, zero), _mm256_unpackhi_epi8(pb, zero));
    return _mm256_unpacklo_epi64(_mm256_add_epi16(lo, _mm256_srli_si256(lo, 8)),
                                 _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8)));
}

// U or V of eight blocks (16 columns of two rows) into out[0, 8).
__attribute__((target("avx2"))) void chromaPlane8(__m256i first, __m256i second, __m256i weights, std::uint8_t* out) {
    // Sums come out as blocks 0 1 4 5 | 2 3 6 7.
    const __m256i sums = _mm256_permutevar8x32_epi32(
        pairSums256(_mm256_madd_epi16(first, weights), _mm256_madd_epi16(second, weights)),
        _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const __m256i values = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(512)), 10),
                                            _mm256_set1_epi32(128));
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(values, values), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
}

__attribute__((target("avx2"))) void chroma8(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* u,
                                             std::uint8_t* v) {
    const __m256i first = blockSums256(a, b);
    const __m256i second = blockSums256(a + 32, b + 32);
    chromaPlane8(first, second, _mm256_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0), u);
    chromaPlane8(first, second, _mm256_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0), v);
}
#endif

}  // namespace

void convertToI420(const Bitmap& image, const I420Planes& planes) {
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = image.row(y);
        std::uint8_t* out = planes.y + static_cast<std::size_t>(y) * planes.yStride;
        int x = 0;
#if defined(KV_I420_AVX2)
        if (cpu::avx2()) {
            for (; x + 32 <= width; x += 32) luma32(row + static_cast<std::size_t>(x) * kChannels, out + x);
        }
#endif
#if defined(__SSE2__)
        for (; x + 16 <= width; x += 16) luma16(row + static_cast<std::size_t>(x) * kChannels, out + x);
#endif
        for (; x < width; ++x) out[x] = lumaOf(row + static_cast<std::size_t>(x) * kChannels);
    }
    for (int cy = 0; cy < (height + 1) / 2; ++cy) {
        // A last row of its own stands for both rows of its blocks; likewise a last column.
        const std::uint8_t* a = image.row(2 * cy);
        const std::uint8_t* b = image.row(std::min(2 * cy + 1, height - 1));
        std::uint8_t* u = planes.u + static_cast<std::size_t>(cy) * planes.uStride;
        std::uint8_t* v = planes.v + static_cast<std::size_t>(cy) * planes.vStride;
        int cx = 0;
#if defined(KV_I420_AVX2)
        if (cpu::avx2()) {
            for (; 2 * cx + 16 <= width; cx += 8) {
                const std::size_t at = static_cast<std::size_t>(2 * cx) * kChannels;
                chroma8(a + at, b + at, u + cx, v + cx);
            }
        }
#endif
#if defined(__SSE2__)
        for (; 2 * cx + 8 <= width; cx += 4) {
            const std::size_t at = static_cast<std::size_t>(2 * cx) * kChannels;
            chroma4(a + at, b + at, u + cx, v + cx);
        }
#endif
        for (; cx < (width + 1) / 2; ++cx) {
            const std::size_t left = static_cast<std::size_t>(2 * cx) * kChannels;
            const std::size_t right = static_cast<std::size_t>(std::min(2 * cx + 1, width - 1)) * kChannels;
            int sum[3] = {};
            for (const std::uint8_t* px : {a + left, a + right, b + left, b + right}) {
                for (int c = 0; c < 3; ++c) sum[c] += px[c];
            }
            u[cx] = blueDifference(sum[0], sum[1], sum[2]);
            v[cx] = redDifference(sum[0], sum[1], sum[2]);
        }
    }
}

}  // namespace kestrovan
