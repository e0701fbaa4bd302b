/*
 * Converts pairs of BGRA rows into planar luma and half-size chroma, in the integer arithmetic of
 * a 4:2:0 JPEG encoder. `create` lays out one buffer for the three planes; `setRows` fills two
 * luma rows and one row of each chroma plane, and `toYcc420` runs it down a whole bitmap. Within a
 * row pair a vector path, if the CPU has one, takes runs of sixteen columns, the scalar loop takes
 * the rest, and the padding comes last. The paths must agree to the bit, so a change to weights,
 * rounding or bias belongs in each of them.
 */
#include "KestrovanLive/platform/image/Ycc420.h"

#include "KestrovanLive/platform/runtime/CpuFeatures.h"

#include <algorithm>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Gates the AVX-512 path too; the functions carry their own target attributes, and `setRows` picks
// one at run time.
#define KV_YCC_AVX2 1
#endif

namespace kestrovan {
namespace {

constexpr int kChannels = Bitmap::bytesPerPixel;
// The encoder codes whole 16 x 16 blocks of luma (8 x 8 of each chroma plane).
constexpr std::size_t kBlock = 16;

// libjpeg's weights, x * 2^16 rounded; the chroma ones named here are subtracted.
constexpr int kRedLuma = 19595;
constexpr int kGreenLuma = 38470;
constexpr int kBlueLuma = 7471;
constexpr int kRedBlue = 11059;
constexpr int kGreenBlue = 21709;
constexpr int kGreenRed = 27439;
constexpr int kBlueRed = 5329;
constexpr int kHalfShift = 15;  // the 0.5 weight, as a shift
constexpr int kLumaRound = 1 << 15;
// 128 plus one short of a half: pure blue gives 255 x 32768 + offset = 2^24 - 1, which shifts to
// 255, where a full half would give 256 and wrap to 0 in a byte.
constexpr int kChromaOffset = (128 << 16) + (1 << 15) - 1;

// The weights add up to 65536, so a grey pixel keeps its value and white gives exactly 255.
int lumaOf(const std::uint8_t* px) {
    return (kRedLuma * px[2] + kGreenLuma * px[1] + kBlueLuma * px[0] + kLumaRound) >> 16;
}
// 11059 + 21709 equals the 32768 of the shift, so grey gives 128 and the result stays within
// 0..255 without clamping.
int blueOf(const std::uint8_t* px) {
    return ((px[0] << kHalfShift) - kRedBlue * px[2] - kGreenBlue * px[1] + kChromaOffset) >> 16;
}
int redOf(const std::uint8_t* px) {
    return ((px[2] << kHalfShift) - kGreenRed * px[1] - kBlueRed * px[0] + kChromaOffset) >> 16;
}

// `from` must be even, so that each step of two columns covers one whole chroma sample.
void convertPlain(const std::uint8_t* top, const std::uint8_t* bottom, int from, int width, std::uint8_t* lumaTop,
                  std::uint8_t* lumaBottom, std::uint8_t* blue, std::uint8_t* red) {
    for (int x = from; x + 2 <= width; x += 2) {
        const std::uint8_t* a = top + static_cast<std::size_t>(x) * kChannels;
        const std::uint8_t* b = bottom + static_cast<std::size_t>(x) * kChannels;
        lumaTop[x] = static_cast<std::uint8_t>(lumaOf(a));
        lumaTop[x + 1] = static_cast<std::uint8_t>(lumaOf(a + kChannels));
        lumaBottom[x] = static_cast<std::uint8_t>(lumaOf(b));
        lumaBottom[x + 1] = static_cast<std::uint8_t>(lumaOf(b + kChannels));
        // The bias only decides exact halves: a sum of 402 becomes 403 >> 2 = 100 in an even
        // chroma column and 404 >> 2 = 101 in an odd one. It follows the absolute column, so where
        // the loop starts changes nothing.
        const int bias = (x / 2) % 2 == 0 ? 1 : 2;
        blue[x / 2] = static_cast<std::uint8_t>(
            (blueOf(a) + blueOf(a + kChannels) + blueOf(b) + blueOf(b + kChannels) + bias) >> 2);
        red[x / 2] = static_cast<std::uint8_t>(
            (redOf(a) + redOf(a + kChannels) + redOf(b) + redOf(b + kChannels) + bias) >> 2);
    }
}

#if defined(KV_YCC_AVX2)
// Two 16-bit weights per 32-bit lane, `low` for the lane's low half.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i weightPair(int low, int high) {
    // The mask keeps a negative `low` from sign-extending over the high half, which would corrupt
    // the other weight.
    return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(low) & 0xFFFFu)));
}

// Each lane holds 0..255, so the packing later on never saturates.
struct Colours {
    __m256i luma;
    __m256i blue;
    __m256i red;
};

// Y, Cb and Cr of eight pixels as 32-bit lanes (pixels 0-3 in the low 128 bits).
[[gnu::always_inline]] inline __attribute__((target("avx2"))) Colours colours8(const std::uint8_t* px) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
    // Per pixel the 16-bit pairs (B, G) and (R, G).
    const __m256i blueGreen = _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,  //
                            0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1));
    const __m256i redGreen = _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1,  //
                            2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1));
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
    // The green luma weight exceeds a signed 16-bit lane: 2^14 of it rides with red.
    constexpr int kGreenSplit = 1 << 14;
    // 22086 G rides with blue and 16384 G with red, together 38470; madd sums each pair in 32
    // bits, so nothing is lost.
    const __m256i luma = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(blueGreen, weightPair(kBlueLuma, kGreenLuma - kGreenSplit)),
                         _mm256_madd_epi16(redGreen, weightPair(kRedLuma, kGreenSplit))),
        _mm256_set1_epi32(kLumaRound));
    const __m256i offset = _mm256_set1_epi32(kChromaOffset);
    // The 0.5 weight is 32768, one too many for a signed 16-bit lane, so blue is masked out of its
    // pair and shifted left by 15 instead.
    const __m256i blue = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(redGreen, weightPair(-kRedBlue, -kGreenBlue)),
                         _mm256_slli_epi32(_mm256_and_si256(blueGreen, lowHalf), kHalfShift)),
        offset);
    const __m256i red = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(blueGreen, weightPair(-kBlueRed, -kGreenRed)),
                         _mm256_slli_epi32(_mm256_and_si256(redGreen, lowHalf), kHalfShift)),
        offset);
    return {_mm256_srai_epi32(luma, 16), _mm256_srai_epi32(blue, 16), _mm256_srai_epi32(red, 16)};
}

// Sixteen luma bytes from pixels 0-7 (`a`) and 8-15 (`b`).
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void storeLuma(std::uint8_t* out, __m256i a, __m256i b) {
    // packs works within 128-bit halves, giving a0-3 b0-3 | a4-7 b4-7; swapping the middle
    // quarters restores pixel order. The byte pack below needs the same swap.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

// The eight 2 x 2 means of sixteen columns: `a` and `b` hold the two rows' sums of pixels
// 0-7 and 8-15. In chroma column order, as 32-bit lanes.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256i blockMeans(__m256i a, __m256i b) {
    // hadd pairs within 128-bit halves: columns 0 1 4 5 | 2 3 6 7.
    const __m256i sums = _mm256_add_epi32(_mm256_hadd_epi32(a, b), _mm256_setr_epi32(1, 2, 1, 2, 1, 2, 1, 2));
    // Even columns sit in even lanes both before and after this reordering, so the alternating
    // biases above met the right columns.
    return _mm256_permutevar8x32_epi32(_mm256_srai_epi32(sums, 2), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
}

// Returns the number of columns converted, a multiple of 16: width 40 gives 32, leaving eight to
// `convertPlain`. No load reaches past the row's last pixel.
__attribute__((target("avx2"))) int convertAvx2(const std::uint8_t* top, const std::uint8_t* bottom, int width,
                                                std::uint8_t* lumaTop, std::uint8_t* lumaBottom,
                                                std::uint8_t* blue, std::uint8_t* red) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::size_t at = static_cast<std::size_t>(x) * kChannels;
        const Colours t0 = colours8(top + at);
        const Colours t1 = colours8(top + at + 32);
        const Colours b0 = colours8(bottom + at);
        const Colours b1 = colours8(bottom + at + 32);
        storeLuma(lumaTop + x, t0.luma, t1.luma);
        storeLuma(lumaBottom + x, b0.luma, b1.luma);
        const __m256i blues = blockMeans(_mm256_add_epi32(t0.blue, b0.blue), _mm256_add_epi32(t1.blue, b1.blue));
        const __m256i reds = blockMeans(_mm256_add_epi32(t0.red, b0.red), _mm256_add_epi32(t1.red, b1.red));
        // Bytes: blue 0-3, red 0-3 in the low half, blue 4-7, red 4-7 in the high one.
        const __m256i words = _mm256_packs_epi32(blues, reds);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
                                                          _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
        const __m128i both = _mm256_castsi256_si128(bytes);
        // Eight-byte stores: at width 16 a chroma row is just eight samples long, so a wider store
        // would run past it.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(blue + x / 2), both);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(red + x / 2), _mm_srli_si128(both, 8));
    }
    return x;
}

[[gnu::always_inline]] inline __attribute__((target("avx512f"))) __m512i weightPair512(int low, int high) {
    return _mm512_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(low) & 0xFFFFu)));
}

struct Colours16 {
    __m512i luma;
    __m512i blue;
    __m512i red;
};

// Y, Cb and Cr of sixteen pixels, pixel k in 32-bit lane k; the arithmetic of colours8.
[[gnu::always_inline]] inline __attribute__((target("avx512f,avx512bw"))) Colours16 colours16(const std::uint8_t* px) {
    const __m512i v = _mm512_loadu_si512(px);
    const __m512i blueGreen = _mm512_shuffle_epi8(
        v, _mm512_broadcast_i32x4(_mm_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1)));
    const __m512i redGreen = _mm512_shuffle_epi8(
        v, _mm512_broadcast_i32x4(_mm_setr_epi8(2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1)));
    const __m512i lowHalf = _mm512_set1_epi32(0xFFFF);
    constexpr int kGreenSplit = 1 << 14;
    const __m512i luma = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_madd_epi16(blueGreen, weightPair512(kBlueLuma, kGreenLuma - kGreenSplit)),
                         _mm512_madd_epi16(redGreen, weightPair512(kRedLuma, kGreenSplit))),
        _mm512_set1_epi32(kLumaRound));
    const __m512i offset = _mm512_set1_epi32(kChromaOffset);
    const __m512i blue = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_madd_epi16(redGreen, weightPair512(-kRedBlue, -kGreenBlue)),
                         _mm512_slli_epi32(_mm512_and_si512(blueGreen, lowHalf), kHalfShift)),
        offset);
    const __m512i red = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_madd_epi16(blueGreen, weightPair512(-kBlueRed, -kGreenRed)),
                         _mm512_slli_epi32(_mm512_and_si512(redGreen, lowHalf), kHalfShift)),
        offset);
    return {_mm512_srai_epi32(luma, 16), _mm512_srai_epi32(blue, 16), _mm512_srai_epi32(red, 16)};
}

// The eight 2 x 2 means of sixteen columns whose two rows are summed in `sums`, as bytes.
[[gnu::always_inline]] inline __attribute__((target("avx512f"))) __m128i blockMeans16(__m512i sums) {
    // The low half of each 64-bit lane gets its pair's sum plus the rounding bias.
    const __m512i bias = _mm512_setr_epi64(1, 2, 1, 2, 1, 2, 1, 2);
    // The shift brings the odd column's sum down onto the even one's. A biased total is at most 4
    // x 255 + 2 = 1022, so nothing carries into the upper half.
    const __m512i pairs = _mm512_add_epi64(_mm512_add_epi64(sums, _mm512_srli_epi64(sums, 32)), bias);
    // The upper half still holds a leftover sum; the narrowing drops it and keeps the lowest byte,
    // which the mean, at most 255, fits.
    return _mm512_cvtepi64_epi8(_mm512_srli_epi64(pairs, 2));
}

// Same contract as `convertAvx2`. The 512-bit byte shuffle and 16-bit multiply need AVX-512BW, not
// just the F subset.
__attribute__((target("avx512f,avx512bw"))) int convertAvx512(const std::uint8_t* top, const std::uint8_t* bottom,
                                                             int width, std::uint8_t* lumaTop,
                                                             std::uint8_t* lumaBottom, std::uint8_t* blue,
                                                             std::uint8_t* red) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::size_t at = static_cast<std::size_t>(x) * kChannels;
        const Colours16 t = colours16(top + at);
        const Colours16 b = colours16(bottom + at);
        // Narrowing keeps lane order, so no permutation is needed as in `storeLuma`.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaTop + x), _mm512_cvtepi32_epi8(t.luma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaBottom + x), _mm512_cvtepi32_epi8(b.luma));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(blue + x / 2), blockMeans16(_mm512_add_epi32(t.blue, b.blue)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(red + x / 2), blockMeans16(_mm512_add_epi32(t.red, b.red)));
    }
    return x;
}
#endif

}  // namespace

std::optional<Ycc420Image> Ycc420Image::create(int width, int height) {
    if (width % 2 != 0 || height % 2 != 0 || !Bitmap::validSize(width, height)) return std::nullopt;
    // Width 100 gives a stride of 112, and so a chroma stride of 56.
    const std::size_t stride = (static_cast<std::size_t>(width) + kBlock - 1) / kBlock * kBlock;
    // Two chroma planes of half the stride and half the rows add half the luma size: 100 x 50
    // takes 112 x 50 = 5600 plus 2 x 56 x 25 = 2800, so 8400 bytes.
    const std::size_t bytes = stride * static_cast<std::size_t>(height) * 3 / 2;
    try {
        return Ycc420Image(std::make_unique_for_overwrite<std::uint8_t[]>(bytes), width, height, stride);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// A call writes just its own two luma rows and one row in each chroma plane, so calls for
// different row pairs can run at the same time. An odd `y` would overwrite a neighbouring pair's
// chroma.
void Ycc420Image::setRows(int y, const std::uint8_t* top, const std::uint8_t* bottom) noexcept {
    std::uint8_t* lumaTop = planes_.get() + lumaOffset(y);
    std::uint8_t* lumaBottom = lumaTop + lumaStride();
    std::uint8_t* blueRow = planes_.get() + chromaOffset(0, y / 2);
    std::uint8_t* redRow = planes_.get() + chromaOffset(1, y / 2);
    int x = 0;
#if defined(KV_YCC_AVX2)
    // With neither feature, or below 16 columns, `x` stays 0 and the scalar loop does the whole
    // row.
    if (cpu::avx512bw()) {
        x = convertAvx512(top, bottom, width_, lumaTop, lumaBottom, blueRow, redRow);
    } else if (cpu::avx2()) {
        x = convertAvx2(top, bottom, width_, lumaTop, lumaBottom, blueRow, redRow);
    }
#endif
    convertPlain(top, bottom, x, width_, lumaTop, lumaBottom, blueRow, redRow);
    // The encoder repeats the last pixel out to whole blocks, then subsamples.
    const std::size_t last = static_cast<std::size_t>(width_ - 1) * kChannels;
    const auto padded = static_cast<std::size_t>(width_);
    std::fill(lumaTop + padded, lumaTop + lumaStride(), lumaTop[width_ - 1]);
    std::fill(lumaBottom + padded, lumaBottom + lumaStride(), lumaBottom[width_ - 1]);
    // In a padding block both columns repeat the last pixel, so each row counts twice. The width
    // is even, so no block mixes picture and padding; width 100 pads chroma columns 50 to 55.
    const int blueSum = 2 * (blueOf(top + last) + blueOf(bottom + last));
    const int redSum = 2 * (redOf(top + last) + redOf(bottom + last));
    for (std::size_t c = padded / 2; c < chromaStride(); ++c) {
        const int bias = c % 2 == 0 ? 1 : 2;
        blueRow[c] = static_cast<std::uint8_t>((blueSum + bias) >> 2);
        redRow[c] = static_cast<std::uint8_t>((redSum + bias) >> 2);
    }
}

std::optional<Ycc420Image> toYcc420(const Bitmap& image) {
    auto planes = Ycc420Image::create(image.width(), image.height());
    if (!planes) return std::nullopt;
    // `create` has refused odd heights, so row y + 1 exists for every even y.
    for (int y = 0; y < image.height(); y += 2) planes->setRows(y, image.row(y), image.row(y + 1));
    return planes;
}

}  // namespace kestrovan
