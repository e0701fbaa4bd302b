#include "KestrovanLive/platform/image/GreyThumbnail.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace kestrovan {
namespace {

// Rec. 601 luma weights scaled by 2^14; they sum to exactly 2^14, so grey stays grey.
constexpr std::uint64_t kWeightB = 1868;
constexpr std::uint64_t kWeightG = 9617;
constexpr std::uint64_t kWeightR = 4899;
constexpr std::uint64_t kWeightShift = 14;
static_assert(kWeightB + kWeightG + kWeightR == std::uint64_t{1} << kWeightShift);

// How one thumbnail line (a column or a row) covers source lines. Measured in units of
// 1/n of a source pixel (n = thumbnail size, N = source size), source line i spans
// [i*n, (i+1)*n) and thumbnail line x spans [x*N, (x+1)*N), so every overlap is a whole
// number and the overlaps of one thumbnail line sum to N. Lines wholly inside weigh n; only
// the first and the last covered line can be cut.
struct Tap {
    int source = 0;
    std::uint32_t weight = 0;  // 0: no such tap
};

struct Span {
    int begin = 0;  // first source line touched
    int end = 0;    // one past the last
    int fullBegin = 0;  // the lines of weight n: [fullBegin, fullEnd)
    int fullEnd = 0;
    Tap lead;   // a cut line before them
    Tap trail;  // a cut line after them
};

std::vector<Span> makeSpans(int sourceSize, int thumbSize) {
    std::vector<Span> spans(static_cast<std::size_t>(thumbSize));
    const std::int64_t big = sourceSize;
    const std::int64_t small = thumbSize;
    for (std::int64_t x = 0; x < small; ++x) {
        Span& span = spans[static_cast<std::size_t>(x)];
        const std::int64_t lo = x * big;
        const std::int64_t hi = (x + 1) * big;
        span.begin = static_cast<int>(lo / small);
        bool anyFull = false;
        for (std::int64_t i = lo / small; i * small < hi; ++i) {
            const std::int64_t overlap = std::min((i + 1) * small, hi) - std::max(i * small, lo);
            span.end = static_cast<int>(i + 1);
            if (overlap == small) {
                if (!anyFull) span.fullBegin = static_cast<int>(i);
                span.fullEnd = static_cast<int>(i + 1);
                anyFull = true;
            } else if (!anyFull && span.lead.weight == 0) {
                span.lead = {static_cast<int>(i), static_cast<std::uint32_t>(overlap)};
            } else {
                span.trail = {static_cast<int>(i), static_cast<std::uint32_t>(overlap)};
            }
        }
    }
    return spans;
}

// Source columns handled at a time, so that the column sums stay in cache and their memory
// stays small however wide the source is.
constexpr int kChunkPixels = 4096;

// Sums of at most this many rows fit 16 bits (255 x 257 = 65535).
constexpr int kRowsPer16Bits = 257;

// The hot loops are written in fixed blocks of 16 so that the compiler turns them into
// vector code even at -O2.
void addRow(std::uint16_t* __restrict acc, const std::uint8_t* __restrict row, std::size_t n) {
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        for (std::size_t t = 0; t < 16; ++t) acc[k + t] = static_cast<std::uint16_t>(acc[k + t] + row[k + t]);
    }
    for (; k < n; ++k) acc[k] = static_cast<std::uint16_t>(acc[k] + row[k]);
}

// acc += sums x factor, and sums is cleared for the next batch of rows. A 16-bit factor
// lets the compiler use 16 x 16 -> 32-bit vector multiplies.
template <class Acc, class Factor>
void flushSums(Acc* __restrict acc, std::uint16_t* __restrict sums, std::size_t n, Factor factor) {
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        for (std::size_t t = 0; t < 16; ++t) {
            acc[k + t] += static_cast<Acc>(sums[k + t]) * static_cast<Acc>(factor);
            sums[k + t] = 0;
        }
    }
    for (; k < n; ++k) {
        acc[k] += static_cast<Acc>(sums[k]) * static_cast<Acc>(factor);
        sums[k] = 0;
    }
}

template <class Acc, class Factor>
void addWeightedRow(Acc* __restrict acc, const std::uint8_t* __restrict row, std::size_t n, Factor weight) {
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        for (std::size_t t = 0; t < 16; ++t) {
            acc[k + t] += static_cast<Acc>(static_cast<std::uint16_t>(row[k + t])) * static_cast<Acc>(weight);
        }
    }
    for (; k < n; ++k) acc[k] += static_cast<Acc>(row[k]) * static_cast<Acc>(weight);
}

// Acc must hold 255 x the source's pixel count: the largest weighted sum of one channel.
template <class Acc>
class Drawer {
public:
    Drawer(const Bitmap& image, GreyImage& thumb)
        : image_(image), thumb_(thumb), columns_(makeSpans(image.width(), thumb.width())),
          rows_(makeSpans(image.height(), thumb.height())) {
        const auto chunkBytes = static_cast<std::size_t>(std::min(image.width(), kChunkPixels)) * Bitmap::bytesPerPixel;
        acc_.resize(chunkBytes);
        sums_.resize(chunkBytes);
        out_.resize(static_cast<std::size_t>(thumb.width()) * 3);
    }

    void run() {
        // Exact mean of the covered area: divide by the weights' total and the luma scale.
        const std::uint64_t denominator =
            (std::uint64_t{static_cast<std::uint32_t>(image_.width())} * static_cast<std::uint32_t>(image_.height()))
            << kWeightShift;
        for (int y = 0; y < thumb_.height(); ++y) {
            std::fill(out_.begin(), out_.end(), std::uint64_t{0});
            for (int cb = 0; cb < image_.width(); cb += kChunkPixels) {
                const int ce = std::min(image_.width(), cb + kChunkPixels);
                sumColumns(rows_[static_cast<std::size_t>(y)], cb, ce);
                sumRow(cb, ce);
            }
            for (int x = 0; x < thumb_.width(); ++x) {
                const std::uint64_t* bgr = out_.data() + static_cast<std::size_t>(x) * 3;
                const std::uint64_t luma = kWeightB * bgr[0] + kWeightG * bgr[1] + kWeightR * bgr[2];
                thumb_.set(x, y, static_cast<std::uint8_t>((luma + denominator / 2) / denominator));
            }
        }
    }

private:
    // acc = the weighted column sums of source columns [cb, ce) over the rows of `span`:
    // rows wholly inside it unweighted in 16 bits (flushed before they could overflow) and
    // scaled once, then the cut rows.
    void sumColumns(const Span& span, int cb, int ce) {
        if (thumb_.height() <= 0xFFFF) {
            sumColumnsWith<std::uint16_t>(span, cb, ce);
        } else {
            sumColumnsWith<Acc>(span, cb, ce);
        }
    }

    // Factor: the type of the row weights, which are at most the thumbnail's height.
    template <class Factor>
    void sumColumnsWith(const Span& span, int cb, int ce) {
        const std::size_t n = static_cast<std::size_t>(ce - cb) * Bitmap::bytesPerPixel;
        const std::size_t offset = static_cast<std::size_t>(cb) * Bitmap::bytesPerPixel;
        const auto fullWeight = static_cast<Factor>(thumb_.height());
        std::fill_n(acc_.begin(), n, Acc{0});
        int pending = 0;
        for (int j = span.fullBegin; j < span.fullEnd; ++j) {
            addRow(sums_.data(), image_.row(j) + offset, n);
            if (++pending == kRowsPer16Bits) {
                flushSums(acc_.data(), sums_.data(), n, fullWeight);
                pending = 0;
            }
        }
        if (pending > 0) flushSums(acc_.data(), sums_.data(), n, fullWeight);
        for (const Tap& tap : {span.lead, span.trail}) {
            if (tap.weight > 0) {
                addWeightedRow(acc_.data(), image_.row(tap.source) + offset, n, static_cast<Factor>(tap.weight));
            }
        }
    }

    // out += the weighted sums of acc over each thumbnail column's share of [cb, ce).
    void sumRow(int cb, int ce) {
        const auto fullWeight = static_cast<Acc>(thumb_.width());
        const auto first = static_cast<std::size_t>(std::int64_t{cb} * thumb_.width() / image_.width());
        for (std::size_t x = first; x < columns_.size() && columns_[x].begin < ce; ++x) {
            const Span& span = columns_[x];
            Acc sum[Bitmap::bytesPerPixel] = {};
            const int from = std::max(span.fullBegin, cb);
            const int to = std::min(span.fullEnd, ce);
            for (int i = from; i < to; ++i) {
                const Acc* px = pixelAt(i, cb);
                for (int c = 0; c < Bitmap::bytesPerPixel; ++c) sum[c] += px[c];
            }
            for (Acc& v : sum) v *= fullWeight;
            for (const Tap& tap : {span.lead, span.trail}) {
                if (tap.weight == 0 || tap.source < cb || tap.source >= ce) continue;
                const Acc* px = pixelAt(tap.source, cb);
                for (int c = 0; c < Bitmap::bytesPerPixel; ++c) sum[c] += static_cast<Acc>(tap.weight) * px[c];
            }
            std::uint64_t* bgr = out_.data() + x * 3;
            for (int c = 0; c < 3; ++c) bgr[c] += sum[c];
        }
    }

    const Acc* pixelAt(int column, int cb) const {
        return acc_.data() + static_cast<std::size_t>(column - cb) * Bitmap::bytesPerPixel;
    }

    const Bitmap& image_;
    GreyImage& thumb_;
    const std::vector<Span> columns_;
    const std::vector<Span> rows_;
    std::vector<Acc> acc_;                // weighted column sums of one chunk, 4 per pixel
    std::vector<std::uint16_t> sums_;     // unweighted sums of the rows wholly inside
    std::vector<std::uint64_t> out_;      // B, G, R sums of each thumbnail pixel of the row
};

}  // namespace

std::optional<GreyImage> greyThumbnail(const Bitmap& image, int width, int height) {
    auto thumb = GreyImage::create(width, height);
    if (!thumb) return std::nullopt;
    try {
        const auto pixels = static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
        if (std::uint64_t{255} * pixels <= std::numeric_limits<std::uint32_t>::max()) {
            Drawer<std::uint32_t>(image, *thumb).run();
        } else {
            Drawer<std::uint64_t>(image, *thumb).run();
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return thumb;
}

}  // namespace kestrovan
