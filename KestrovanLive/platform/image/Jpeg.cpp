#include "KestrovanLive/platform/image/Jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace kestrovan {
namespace {

struct HandleDeleter {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

struct BufferDeleter {
    void operator()(unsigned char* buffer) const noexcept { tjFree(buffer); }
};
using TurboBuffer = std::unique_ptr<unsigned char, BufferDeleter>;

// Warnings abort decoding; progressive streams are limited to a sane number of scans.
constexpr int kDecodeFlags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

std::span<const tjscalingfactor> scalingFactors() noexcept {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (!factors || count <= 0) return {};
    return {factors, static_cast<std::size_t>(count)};
}

bool supported(JpegScale scale) noexcept {
    if (scale.num < 1 || scale.denom < 1) return false;
    return std::ranges::any_of(scalingFactors(), [&](const tjscalingfactor& f) {
        return std::int64_t{f.num} * scale.denom == std::int64_t{scale.num} * f.denom;
    });
}

struct Header {
    JpegInfo info;
    int colourspace = 0;
};

std::optional<Header> readHeader(void* handle, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    Header header;
    int subsampling = 0;
    if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &header.info.width,
                            &header.info.height, &subsampling, &header.colourspace) != 0) {
        return std::nullopt;
    }
    if (header.info.width < 1 || header.info.height < 1) return std::nullopt;
    return header;
}

bool withinBound(JpegInfo size, std::int64_t maxPixels) noexcept {
    return Bitmap::validSize(size.width, size.height) &&
           std::int64_t{size.width} * size.height <= maxPixels;
}

std::optional<Bitmap> decodeAt(std::span<const std::uint8_t> bytes, const JpegScale* fixed, int minWidth,
                               int minHeight, std::int64_t maxPixels) {
    Handle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    const auto header = readHeader(handle.get(), bytes);
    if (!header || !withinBound(header->info, maxPixels)) return std::nullopt;
    // libjpeg has no conversion from CMYK or YCCK to RGB.
    if (header->colourspace == TJCS_CMYK || header->colourspace == TJCS_YCCK) return std::nullopt;

    const JpegScale scale = fixed ? *fixed : jpegScaleAtLeast(header->info, minWidth, minHeight);
    const int width = scale.apply(header->info.width);
    const int height = scale.apply(header->info.height);
    if (!withinBound({width, height}, maxPixels)) return std::nullopt;

    // Asking for exactly the scaled size makes libjpeg-turbo pick this scale (or an equal one).
    return Bitmap::create(width, height, [&](std::uint8_t* out, std::size_t stride) {
        return tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), out, width,
                             static_cast<int>(stride), height, TJPF_BGRA, kDecodeFlags) == 0;
    });
}

}  // namespace

int JpegScale::apply(int size) const noexcept {
    return static_cast<int>((std::int64_t{size} * num + denom - 1) / denom);
}

std::optional<int> jpegQualityFor(double quality) noexcept {
    if (std::isnan(quality)) return std::nullopt;
    const double clamped = std::clamp(quality, 0.0, 1.0);
    return std::max(1, static_cast<int>(std::lround(clamped * 100.0)));
}

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Bitmap& image, double quality) {
    const auto level = jpegQualityFor(quality);
    if (!level) return std::nullopt;
    Handle handle(tjInitCompress());
    if (!handle) return std::nullopt;

    unsigned char* raw = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle.get(), image.data(), image.width(), static_cast<int>(image.stride()),
                                   image.height(), TJPF_BGRA, &raw, &size, TJSAMP_420, *level, 0);
    const TurboBuffer buffer(raw);
    if (status != 0 || !buffer || size == 0) return std::nullopt;
    try {
        return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<JpegInfo> readJpegInfo(std::span<const std::uint8_t> bytes) {
    Handle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    const auto header = readHeader(handle.get(), bytes);
    if (!header) return std::nullopt;
    return header->info;
}

std::optional<Bitmap> decodeJpeg(std::span<const std::uint8_t> bytes, std::int64_t maxPixels) {
    const JpegScale full{1, 1};
    return decodeAt(bytes, &full, 0, 0, maxPixels);
}

std::optional<Bitmap> decodeJpegScaled(std::span<const std::uint8_t> bytes, JpegScale scale,
                                       std::int64_t maxPixels) {
    if (!supported(scale)) return std::nullopt;
    return decodeAt(bytes, &scale, 0, 0, maxPixels);
}

std::optional<Bitmap> decodeJpegAtLeast(std::span<const std::uint8_t> bytes, int minWidth, int minHeight,
                                        std::int64_t maxPixels) {
    return decodeAt(bytes, nullptr, minWidth, minHeight, maxPixels);
}

JpegScale jpegScaleAtLeast(JpegInfo source, int minWidth, int minHeight) noexcept {
    JpegScale best{1, 1};
    for (const tjscalingfactor& f : scalingFactors()) {
        if (f.num > f.denom) continue;  // never enlarge
        const JpegScale candidate{f.num, f.denom};
        if (candidate.apply(source.width) < minWidth || candidate.apply(source.height) < minHeight) continue;
        if (std::int64_t{candidate.num} * best.denom < std::int64_t{best.num} * candidate.denom) best = candidate;
    }
    return best;
}

}  // namespace kestrovan
