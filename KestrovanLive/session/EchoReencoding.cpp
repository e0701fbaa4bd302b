#include "KestrovanLive/session/EchoReencoding.h"

#include "KestrovanLive/platform/image/CropAndScale.h"
#include "KestrovanLive/platform/image/Jpeg.h"
#include "KestrovanLive/platform/value/Base64.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace kestrovan {

namespace {

/// Pixels of a canvas side of `size` points at scale 1: whole pixels, rounded up (a
/// hair of floating-point error is not a pixel), at least 1.
int canvasPixels(double size) {
    const double pixels = std::ceil(size - 1e-6);
    if (!(pixels > 1)) return 1;
    return static_cast<int>(std::min(pixels, static_cast<double>(Bitmap::maxPixels)));
}

}  // namespace

std::string echoReencodeFrame(const std::string& frameB64, const FrameSpec& spec) {
    const auto bytes = base64Decode(frameB64);
    if (!bytes) return frameB64;
    const auto image = decodeJpeg(*bytes);
    if (!image) return frameB64;

    const double width = image->width();
    const double height = image->height();
    const double s = std::min(spec.width() / width, spec.height() / height);
    Bitmap canvas = *image;
    if (s < 1) canvas = cropAndScale(*image, canvasPixels(width * s), canvasPixels(height * s));

    const auto jpeg = encodeJpeg(canvas, spec.quality());
    if (!jpeg) return frameB64;
    std::string encoded = base64Encode(*jpeg);
    return encoded.size() < frameB64.size() ? encoded : frameB64;
}

std::vector<std::string> echoReencode(std::vector<std::string> frames, const std::optional<FrameSpec>& spec) {
    if (!spec) return frames;
    // The frames are independent: several at a time on OpenCV's pool, the caller waiting.
    cv::parallel_for_(cv::Range(0, static_cast<int>(frames.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            std::string& frame = frames[static_cast<std::size_t>(i)];
            try {
                frame = echoReencodeFrame(frame, *spec);
            } catch (const std::exception&) {
                // Out of memory on the way: this frame stays as it was.
            }
        }
    });
    return frames;
}

}  // namespace kestrovan
