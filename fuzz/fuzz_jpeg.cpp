// Decoding arbitrary bytes as JPEG, in full and at reduced scale, then drawing what decodes.
#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/FaceLuma.h"
#include "KestrovanLive/platform/image/GreyThumbnail.h"
#include "KestrovanLive/platform/image/Jpeg.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// Keeps each run quick; the bound itself is part of what is exercised.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 22;

void draw(const kestrovan::Bitmap& image) {
    for (const auto& [w, h] : {std::pair{48, 48}, {64, 64}, {9, 8}}) {
        const auto thumb = kestrovan::greyThumbnail(image, w, h);
        if (!thumb || thumb->width() != w || thumb->height() != h) std::abort();
    }
    const float luma = kestrovan::sampleFaceLuma(image);
    if (luma != -1.0f && !(luma >= 0.0f && luma <= 255.0f)) std::abort();
    const kestrovan::Bitmap proof = kestrovan::cropAndScale(image, 36, 48);
    if (proof.width() != 36 || proof.height() != 48) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto info = kestrovan::readJpegInfo(bytes);
    if (auto full = kestrovan::decodeJpeg(bytes, kMaxPixels)) {
        if (!info || full->width() != info->width || full->height() != info->height) std::abort();
        draw(*full);
    }
    if (auto scaled = kestrovan::decodeJpegScaled(bytes, {1, 4}, kMaxPixels)) draw(*scaled);
    if (auto thumb = kestrovan::decodeJpegAtLeast(bytes, 9, 8, kMaxPixels)) draw(*thumb);
    return 0;
}
