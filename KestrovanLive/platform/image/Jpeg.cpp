#include "KestrovanLive/platform/image/Jpeg.h"

#include <turbojpeg.h>
// jpeglib.h expects FILE and size_t to be declared.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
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

// A coded stream, copied out of the encoder's buffer (which its owner frees); no value when
// coding failed or memory runs out.
std::optional<std::vector<std::uint8_t>> copyStream(bool coded, const unsigned char* stream, unsigned long size) {
    if (!coded || !stream || size == 0) return std::nullopt;
    try {
        return std::vector<std::uint8_t>(stream, stream + size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps
// back into compressPlanes. Warnings are ignored, as the TurboJPEG encoder ignores them.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf target;
};

[[noreturn]] void jumpOut(j_common_ptr codec) {
    std::longjmp(reinterpret_cast<ErrorJump*>(codec->err)->target, 1);
}

void ignoreMessage(j_common_ptr, int) {}

struct MallocDeleter {
    void operator()(unsigned char* buffer) const noexcept { std::free(buffer); }
};

// Codes the planes with the settings tjCompress2 uses for 4:2:0 at `level`, so that the
// stream is the one coding the pixels would give; libjpeg's raw-data input takes the
// planes' rows as they are, each block row once `awaitRows` (when given) says it is set.
// The stream goes to *out (malloc'd; the caller frees it, also after a failure). Only plain C objects live between setjmp and the jump.
bool compressPlanes(const Ycc420Image& image, int level, const std::function<bool(int)>* awaitRows,
                    unsigned char** out, unsigned long* size) {
    jpeg_compress_struct codec{};
    ErrorJump error{};
    codec.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOut;
    error.manager.emit_message = ignoreMessage;
    if (setjmp(error.target) != 0) {
        jpeg_destroy_compress(&codec);
        return false;
    }
    jpeg_create_compress(&codec);
    jpeg_mem_dest(&codec, out, size);
    codec.image_width = static_cast<JDIMENSION>(image.width());
    codec.image_height = static_cast<JDIMENSION>(image.height());
    codec.input_components = 3;
    codec.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&codec);
    jpeg_set_quality(&codec, level, TRUE);
    codec.dct_method = level >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(&codec, JCS_YCbCr);
    codec.comp_info[0].h_samp_factor = 2;
    codec.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        codec.comp_info[c].h_samp_factor = 1;
        codec.comp_info[c].v_samp_factor = 1;
    }
    codec.raw_data_in = TRUE;
    jpeg_start_compress(&codec, TRUE);
    // One row of 16 x 16 blocks per call; rows past the bottom repeat the last one, as the
    // encoder pads the bottom of a picture.
    constexpr int kLumaRows = 2 * DCTSIZE;
    JSAMPROW luma[kLumaRows];
    JSAMPROW blue[DCTSIZE];
    JSAMPROW red[DCTSIZE];
    JSAMPARRAY planes[3] = {luma, blue, red};
    const auto row = [](const std::uint8_t* sample) { return const_cast<JSAMPROW>(sample); };
    for (int top = 0; top < image.height(); top += kLumaRows) {
        for (int r = 0; r < kLumaRows; ++r) luma[r] = row(image.luma(std::min(top + r, image.height() - 1)));
        for (int r = 0; r < DCTSIZE; ++r) {
            const int y = std::min(top / 2 + r, image.height() / 2 - 1);
            blue[r] = row(image.blue(y));
            red[r] = row(image.red(y));
        }
        if (awaitRows && !(*awaitRows)(std::min(top + kLumaRows, image.height()))) {
            jpeg_destroy_compress(&codec);
            return false;
        }
        jpeg_write_raw_data(&codec, planes, kLumaRows);
    }
    jpeg_finish_compress(&codec);
    jpeg_destroy_compress(&codec);
    return true;
}

std::optional<std::vector<std::uint8_t>> encodePlanes(const Ycc420Image& image, double quality,
                                                      const std::function<bool(int)>* awaitRows) {
    const auto level = jpegQualityFor(quality);
    if (!level) return std::nullopt;
    unsigned char* raw = nullptr;
    unsigned long size = 0;
    const bool coded = compressPlanes(image, *level, awaitRows, &raw, &size);
    const std::unique_ptr<unsigned char, MallocDeleter> buffer(raw);
    return copyStream(coded, buffer.get(), size);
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
    return copyStream(status == 0, buffer.get(), size);
}

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Ycc420Image& image, double quality) {
    return encodePlanes(image, quality, nullptr);
}

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Ycc420Image& image, double quality,
                                                    const std::function<bool(int end)>& awaitRows) {
    return encodePlanes(image, quality, awaitRows ? &awaitRows : nullptr);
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
