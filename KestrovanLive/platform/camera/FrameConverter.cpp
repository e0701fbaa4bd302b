#include "KestrovanLive/platform/camera/FrameConverter.h"

#include "KestrovanLive/platform/image/Jpeg.h"

#include <linux/videodev2.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <span>

namespace kestrovan {

namespace {

enum class Layout { packed2, packed3, packed4, grey, semiPlanar, planar, jpeg, none };

struct FormatTraits {
    Layout layout = Layout::none;
    int code = -1;  ///< the OpenCV colour conversion to BGRA, when there is one
    int rank = 100;
};

FormatTraits traitsOf(std::uint32_t fourcc) noexcept {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV: return {Layout::packed2, cv::COLOR_YUV2BGRA_YUYV, 0};
        case V4L2_PIX_FMT_MJPEG: return {Layout::jpeg, -1, 1};
        case V4L2_PIX_FMT_JPEG: return {Layout::jpeg, -1, 2};
        case V4L2_PIX_FMT_UYVY: return {Layout::packed2, cv::COLOR_YUV2BGRA_UYVY, 3};
        case V4L2_PIX_FMT_YVYU: return {Layout::packed2, cv::COLOR_YUV2BGRA_YVYU, 4};
        case V4L2_PIX_FMT_NV12: return {Layout::semiPlanar, cv::COLOR_YUV2BGRA_NV12, 5};
        case V4L2_PIX_FMT_NV21: return {Layout::semiPlanar, cv::COLOR_YUV2BGRA_NV21, 6};
        case V4L2_PIX_FMT_YUV420: return {Layout::planar, cv::COLOR_YUV2BGRA_I420, 7};
        case V4L2_PIX_FMT_YVU420: return {Layout::planar, cv::COLOR_YUV2BGRA_YV12, 8};
        case V4L2_PIX_FMT_ABGR32: return {Layout::packed4, -1, 9};
        case V4L2_PIX_FMT_XBGR32: return {Layout::packed4, -1, 10};
        case V4L2_PIX_FMT_BGR32: return {Layout::packed4, -1, 11};
        case V4L2_PIX_FMT_BGR24: return {Layout::packed3, cv::COLOR_BGR2BGRA, 12};
        case V4L2_PIX_FMT_RGB24: return {Layout::packed3, cv::COLOR_RGB2BGRA, 13};
        case V4L2_PIX_FMT_GREY: return {Layout::grey, cv::COLOR_GRAY2BGRA, 14};
        default: return {};
    }
}

/// A read-only view of `bytes` as a matrix; OpenCV takes a non-const pointer but the
/// source is only ever read.
cv::Mat view(int rows, int cols, int type, const std::uint8_t* data, std::size_t step) {
    return cv::Mat(rows, cols, type, const_cast<std::uint8_t*>(data), step);
}

/// Whether `bytes` holds `rows` rows of `rowBytes` bytes, `step` bytes apart.
bool holds(const std::vector<std::uint8_t>& bytes, std::size_t rows, std::size_t step, std::size_t rowBytes) {
    if (rows == 0 || step < rowBytes) return false;
    return bytes.size() >= (rows - 1) * step + rowBytes;
}

/// A BGRA picture: a matrix, and the decoded bitmap it may be a view of.
struct Converted {
    cv::Mat bgra;
    std::optional<Bitmap> decoded;
};

/// The frame (or, for packed formats, only columns [x, x + width) of it) in BGRA.
std::optional<Converted> toBgra(const RawFrame& frame, int x, int width) {
    const FormatTraits traits = traitsOf(frame.fourcc);
    const int w = frame.width;
    const int h = frame.height;
    if (w <= 0 || h <= 0 || !Bitmap::validSize(w, h)) return std::nullopt;
    const auto rows = static_cast<std::size_t>(h);
    const auto cols = static_cast<std::size_t>(w);
    cv::Mat bgra;
    switch (traits.layout) {
        case Layout::packed2:
        case Layout::packed3:
        case Layout::packed4:
        case Layout::grey: {
            const int channels = traits.layout == Layout::packed2   ? 2
                                 : traits.layout == Layout::packed3 ? 3
                                 : traits.layout == Layout::packed4 ? 4
                                                                    : 1;
            const std::size_t step = frame.bytesPerLine ? frame.bytesPerLine : cols * static_cast<std::size_t>(channels);
            if (!holds(frame.bytes, rows, step, cols * static_cast<std::size_t>(channels))) return std::nullopt;
            const cv::Mat source = view(h, w, CV_MAKETYPE(CV_8U, channels), frame.bytes.data(), step);
            const cv::Mat part = source(cv::Rect(x, 0, width, h));
            if (traits.layout == Layout::packed4) {
                part.copyTo(bgra);
                if (frame.fourcc != V4L2_PIX_FMT_ABGR32) {
                    bgra.reshape(1, h * width).col(3).setTo(255);  // X: the fourth byte is padding
                }
            } else {
                cv::cvtColor(part, bgra, traits.code);
            }
            return Converted{bgra, std::nullopt};
        }
        case Layout::semiPlanar:
        case Layout::planar: {
            if (w % 2 != 0 || h % 2 != 0) return std::nullopt;
            const std::size_t step = frame.bytesPerLine ? frame.bytesPerLine : cols;
            // The planar layouts' chroma rows are half as long: only unpadded rows work.
            if (traits.layout == Layout::planar && step != cols) return std::nullopt;
            if (!holds(frame.bytes, rows * 3 / 2, step, cols)) return std::nullopt;
            cv::cvtColor(view(h * 3 / 2, w, CV_8UC1, frame.bytes.data(), step), bgra, traits.code);
            return Converted{bgra, std::nullopt};
        }
        case Layout::jpeg: {
            auto decoded = decodeJpeg(std::span<const std::uint8_t>(frame.bytes.data(), frame.bytes.size()));
            if (!decoded) return std::nullopt;
            // Only read from here on: a view of the decoded bitmap, no copy.
            bgra = view(decoded->height(), decoded->width(), CV_8UC4, decoded->data(), decoded->stride());
            return Converted{bgra, std::move(decoded)};
        }
        case Layout::none: return std::nullopt;
    }
    return std::nullopt;
}

bool packed(std::uint32_t fourcc) {
    const Layout layout = traitsOf(fourcc).layout;
    return layout == Layout::packed2 || layout == Layout::packed3 || layout == Layout::packed4 ||
           layout == Layout::grey;
}

}  // namespace

bool canConvertPixelFormat(std::uint32_t fourcc) noexcept { return traitsOf(fourcc).layout != Layout::none; }

int pixelFormatRank(std::uint32_t fourcc) noexcept { return traitsOf(fourcc).rank; }

PortraitCut portraitCut(int width, int height) noexcept {
    // Wider than 3:4 when width / height > 3 / 4.
    if (static_cast<long long>(width) * 4 <= static_cast<long long>(height) * 3) return {0, width};
    int cut = static_cast<int>(static_cast<long long>(height) * 3 / 4) & ~1;
    if (cut < 2) cut = width < 2 ? width : 2;
    return {((width - cut) / 2) & ~1, cut};
}

std::optional<Bitmap> convertFrame(const RawFrame& frame, const FrameOrientation& orientation) {
    // Packed formats that need no turning are cut before conversion: only the kept part is
    // converted.
    const bool cutFirst = orientation.portrait && orientation.rotation == FrameRotation::none && packed(frame.fourcc) &&
                          frame.width > 0 && frame.height > 0;
    const PortraitCut early = cutFirst ? portraitCut(frame.width, frame.height) : PortraitCut{0, frame.width};
    // A webcam's usual case, packed YUV that needs no turning: converted straight into the
    // bitmap and mirrored there, instead of through a picture of its own.
    if (orientation.rotation == FrameRotation::none && traitsOf(frame.fourcc).layout == Layout::packed2 &&
        frame.width > 0 && frame.height > 0 && Bitmap::validSize(frame.width, frame.height)) {
        const PortraitCut cut = orientation.portrait ? portraitCut(frame.width, frame.height) : PortraitCut{0, frame.width};
        const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * 2;
        const std::size_t step = frame.bytesPerLine ? frame.bytesPerLine : rowBytes;
        if (!holds(frame.bytes, static_cast<std::size_t>(frame.height), step, rowBytes)) return std::nullopt;
        const cv::Mat part =
            view(frame.height, frame.width, CV_8UC2, frame.bytes.data(), step)(cv::Rect(cut.x, 0, cut.width, frame.height));
        return Bitmap::create(cut.width, frame.height, [&](std::uint8_t* data, std::size_t stride) {
            cv::Mat out(frame.height, cut.width, CV_8UC4, data, stride);
            cv::cvtColor(part, out, traitsOf(frame.fourcc).code);
            // Each row's pixels swap ends in place.
            if (orientation.mirrored) cv::flip(out, out, 1);
            return out.data == data;  // converted in place, not into a new picture
        });
    }
    auto converted = toBgra(frame, early.x, early.width);
    if (!converted) return std::nullopt;

    cv::Mat upright;
    const cv::Mat& bgra = converted->bgra;
    switch (orientation.rotation) {
        case FrameRotation::none: upright = bgra; break;
        case FrameRotation::clockwise90: cv::rotate(bgra, upright, cv::ROTATE_90_CLOCKWISE); break;
        case FrameRotation::counterclockwise90: cv::rotate(bgra, upright, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        case FrameRotation::half: cv::rotate(bgra, upright, cv::ROTATE_180); break;
    }

    cv::Rect keep(0, 0, upright.cols, upright.rows);
    if (orientation.portrait && !cutFirst) {
        const PortraitCut cut = portraitCut(upright.cols, upright.rows);
        keep = cv::Rect(cut.x, 0, cut.width, upright.rows);
    }
    const cv::Mat part = upright(keep);
    return Bitmap::create(part.cols, part.rows, [&](std::uint8_t* data, std::size_t stride) {
        cv::Mat out(part.rows, part.cols, CV_8UC4, data, stride);
        if (orientation.mirrored) {
            cv::flip(part, out, 1);
        } else {
            part.copyTo(out);
        }
        return true;
    });
}

}  // namespace kestrovan
